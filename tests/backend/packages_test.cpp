/*
 * Checks membership packages: the validate_package rules in the order they are checked, what
 * save_package stores and audits on create and update, that refused saves write nothing, the setup
 * guard, and how list_packages orders packages and counts members. Commands go through TestApp
 * with a signed-in role. Helpers build package fields, wrap them under "input", and read back
 * single integers with SQL.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "db/gym.hpp"
#include "core/clock.hpp"
#include "members/packages.hpp"
#include "support/test_app.hpp"

using namespace ombrelin;
using nlohmann::json;
using testing_support::TestApp;

namespace {

// Defaults to a one-month duration and leaves out description and isActive so the command's own
// defaults apply.
json package(const std::string& name, double price, int64_t value = 1, const std::string& unit = "MONTHS") {
  return json{{"name", name}, {"price", price}, {"durationValue", value}, {"durationUnit", unit}};
}

json input(json fields) { return json{{"input", std::move(fields)}}; }

// Opens a connection per query and returns the first column of the single row, which also serves
// to read a flag such as is_active.
int64_t count(TestApp& t, const std::string& sql) {
  auto conn = t.db();
  return db::scalar_integer(*conn, sql);
}

// Turns the outcome into text, "ok" when validation returns or the AppError's display text when it
// throws, so one table can hold both.
std::string validation_message(const std::string& name, double price, int64_t value, const std::string& unit) {
  try {
    members::validate_package(name, price, value, unit);
    return "ok";
  } catch (const AppError& e) {
    return e.display();
  }
}

}  // namespace

TEST(Packages, ValidationTakesTheFirstBrokenRule) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Zero and negative zero are valid prices, 1e9 is the highest accepted price and 3660 the
  // longest accepted duration. A name of ordinary spaces around U+3000 counts as empty. Rows that
  // break several rules get the message for the first in the order name, price, duration. NaN,
  // both infinities and anything above 1e9 fail price. The unit must be exactly DAYS or MONTHS, so
  // case, a trailing space or WEEKS fail.
  const struct {
    std::string name;
    double price;
    int64_t value;
    std::string unit;
    std::string message;
  } cases[] = {
      {"Monthly", 0, 1, "MONTHS", "ok"},
      {"Monthly", -0.0, 3660, "DAYS", "ok"},
      {"Monthly", 1e9, 3660, "MONTHS", "ok"},
      {" \u3000 ", -1, 0, "WEEKS", "Enter a package name."},
      {"Monthly", -0.01, 0, "WEEKS", "Enter a valid price."},
      {"Monthly", nan, 1, "DAYS", "Enter a valid price."},
      {"Monthly", inf, 1, "DAYS", "Enter a valid price."},
      {"Monthly", -inf, 1, "DAYS", "Enter a valid price."},
      {"Monthly", 1e9 + 0.01, 1, "DAYS", "Enter a valid price."},
      {"Monthly", 1e308, 1, "DAYS", "Enter a valid price."},
      {"Monthly", 10, 0, "DAYS", "Enter a valid duration."},
      {"Monthly", 10, -1, "DAYS", "Enter a valid duration."},
      {"Monthly", 10, 3661, "MONTHS", "Enter a valid duration."},
      {"Monthly", 10, 1, "days", "Enter a valid duration."},
      {"Monthly", 10, 1, "DAYS ", "Enter a valid duration."},
      {"Monthly", 10, 1, "WEEKS", "Enter a valid duration."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validation_message(c.name, c.price, c.value, c.unit), c.message)
        << c.name << " " << c.price << " " << c.value << " " << c.unit;
  }
}

TEST(Packages, SavingANewPackageStoresItOfferedAndAudited) {
  TestApp t;
  const std::string manager = t.sign_in_as("MANAGER");
  // The name is sent with spaces around it, the description as spaces only, and isActive false on
  // a new package.
  auto id = t.ok("save_package", input({{"name", "  Gold Monthly "},
                                        {"description", "   "},
                                        {"price", 4500.5},
                                        {"durationValue", 1},
                                        {"durationUnit", "MONTHS"},
                                        {"isActive", false}}));
  // The command answers with the new package's id as a string.
  ASSERT_TRUE(id.is_string());
  auto conn = t.db();
  auto row = db::query_row(*conn,
                           "SELECT name, description IS NULL, price, currency, is_active, created_at = updated_at "
                           "FROM membership_packages WHERE id = ?1",
                           id.get<std::string>());
  EXPECT_EQ(db::text(row, 0), "Gold Monthly");
  // A description of only spaces is stored as NULL.
  EXPECT_EQ(db::integer(row, 1), 1);
  EXPECT_EQ(db::real(row, 2), 4500.5);
  EXPECT_EQ(db::text(row, 3), "LKR");
  // isActive false was sent, yet the new package is stored offered.
  EXPECT_EQ(db::integer(row, 4), 1);
  // created_at and updated_at get the same value at creation.
  EXPECT_EQ(db::integer(row, 5), 1);
  row = db::query_row(*conn, "SELECT user_id, action, entity, entity_id, details FROM audit_log");
  // The audit row names the signed-in manager and carries the trimmed name as details.
  EXPECT_EQ(db::text(row, 0), manager);
  EXPECT_EQ(db::text(row, 1), "CREATE");
  EXPECT_EQ(db::text(row, 2), "membership_package");
  EXPECT_EQ(db::text(row, 3), id.get<std::string>());
  EXPECT_EQ(db::text(row, 4), "Gold Monthly");
}

TEST(Packages, UpdatesRetireAndOfferAgainAndKeepTheCurrency) {
  TestApp t;
  t.sign_in_as("OWNER");
  const std::string id = t.ok("save_package", input(package("Monthly", 5000)));
  {
    auto conn = t.db();
    // Changes the tenant's currency after the package exists; the final row still shows LKR, so an
    // update keeps the package's stored currency.
    db::execute(*conn, "UPDATE tenant SET currency = 'USD'");
  }
  auto update = [&](json extra) {
    json fields = package(" Monthly+ ", 5500, 30, "DAYS");
    fields["id"] = id;
    fields["description"] = " Off-peak only ";
    // Extra keys overwrite the base fields, and a null value is sent as JSON null.
    for (auto& [key, value] : extra.items()) fields[key] = value;
    return t.ok("save_package", input(fields));
  };
  // There is one package, so this reads its flag.
  auto is_active = [&] { return count(t, "SELECT is_active FROM membership_packages"); };
  EXPECT_EQ(update(json::object()), id);
  EXPECT_EQ(is_active(), 1);
  EXPECT_EQ(update({{"isActive", false}}), id);
  EXPECT_EQ(is_active(), 0);
  EXPECT_EQ(update({{"isActive", nullptr}}), id);  // absent keeps it retired
  EXPECT_EQ(is_active(), 0);
  EXPECT_EQ(update({{"isActive", true}}), id);
  EXPECT_EQ(is_active(), 1);
  auto conn = t.db();
  auto row = db::query_row(*conn, "SELECT name, description, price, duration_value, duration_unit, currency "
                                  "FROM membership_packages");
  EXPECT_EQ(db::text(row, 0), "Monthly+");
  EXPECT_EQ(db::text(row, 1), "Off-peak only");
  EXPECT_EQ(db::real(row, 2), 5500);
  EXPECT_EQ(db::integer(row, 3), 30);
  EXPECT_EQ(db::text(row, 4), "DAYS");
  EXPECT_EQ(db::text(row, 5), "LKR");
  // Four updates, four UPDATE audit rows, none with details.
  EXPECT_EQ(db::scalar_integer(*conn, "SELECT COUNT(*) FROM audit_log WHERE action = 'UPDATE' AND details IS NULL "
                                      "AND entity = 'membership_package'"),
            4);
}

TEST(Packages, SaveRefusalsWriteNothing) {
  TestApp t;
  t.sign_in_as("OWNER");
  json unknown = package("Monthly", 5000);
  unknown["id"] = "no-such-package";
  // An id that matches no package is refused rather than creating one.
  EXPECT_EQ(t.err("save_package", input(unknown)), "Package not found.");
  EXPECT_EQ(t.err("save_package", input(package("Monthly", 5000, 3661, "DAYS"))), "Enter a valid duration.");
  EXPECT_EQ(t.err("save_package", input(package("Monthly", -0.01))), "Enter a valid price.");
  EXPECT_EQ(t.err("save_package", input(package(" ", 5000))), "Enter a package name.");
  json fraction = package("Monthly", 5000);
  fraction["durationValue"] = 1.5;
  // A fractional duration fails argument decoding before the command's own checks, since
  // durationValue must be a whole i64.
  EXPECT_EQ(t.err("save_package", input(fraction)),
            "invalid args `input` for command `save_package`: invalid type: floating point `1.5`, expected i64");
  t.sign_in_as("FRONT_DESK");
  EXPECT_EQ(t.err("save_package", input(package("Monthly", 5000))), "You do not have permission to do this.");
  // After every refusal, including the FRONT_DESK one, no package row and no audit row exist.
  EXPECT_EQ(count(t, "SELECT COUNT(*) FROM membership_packages"), 0);
  EXPECT_EQ(count(t, "SELECT COUNT(*) FROM audit_log"), 0);
}

TEST(Packages, SavingNeedsAFinishedSetup) {
  TestApp t;
  t.sign_in_as("OWNER");
  {
    auto conn = t.db();
    // Removing setup_complete makes even an OWNER's save refuse with the setup message.
    db::execute(*conn, "DELETE FROM app_meta WHERE key = 'setup_complete'");
  }
  EXPECT_EQ(t.err("save_package", input(package("Monthly", 5000))), "Finish the gym setup first.");
}

TEST(Packages, ListOffersCheapestFirstAndCountsMembersOnCurrentPlans) {
  TestApp t;
  t.sign_in_as("OWNER");
  const std::string gold = t.ok("save_package", input(package("Gold", 9000)));
  const std::string basic = t.ok("save_package", input(package("Basic", 3000)));
  const std::string old = t.ok("save_package", input(package("Old", 1000)));
  json retire = package("Old", 1000);
  retire["id"] = old;
  retire["isActive"] = false;
  // Retires Old by saving it again with its id and isActive false.
  t.ok("save_package", input(retire));
  {
    auto conn = t.db();
    auto gym = current_tenant_branch(*conn);
    const auto today = local_today();
    // Returns the date offset days from today, in the same text format as local_today().
    const auto day = [&](int offset) { return format_date(add_days(*parse_date(today), offset)); };
    for (const char* member : {"m1", "m2", "m3"}) {
      // Bare member rows: the id doubles as code and name, and the timestamps are placeholders.
      db::execute(*conn,
                  "INSERT INTO members(id, tenant_id, branch_id, member_code, full_name, joined_at, created_at, "
                  "updated_at) VALUES (?1, ?2, ?3, ?1, ?1, 'x', 'x', 'x')",
                  std::string(member), gym.tenant_id, gym.branch_id);
    }
    const struct {
      const char* member;
      std::string package;
      std::string start, end, status;
    } plans[] = {
        {"m1", gold, day(-30), today, "ACTIVE"},         // ends today: counts
        {"m1", gold, day(1), day(30), "ACTIVE"},         // same member again: counted once
        {"m2", gold, day(10), day(40), "ACTIVE"},        // starts later: counts
        {"m3", gold, day(-30), day(-1), "ACTIVE"},       // ended yesterday
        {"m3", basic, day(-1), day(30), "CANCELLED"},    // cancelled
        {"m3", old, day(-1), day(30), "ACTIVE"},         // retired package still counts
    };
    // Numbers the subscriptions s1 to s6 so each insert gets a distinct id.
    int n = 0;
    for (const auto& p : plans) {
      db::execute(*conn,
                  "INSERT INTO member_subscriptions(id, tenant_id, branch_id, member_id, package_id, package_name, "
                  "price, currency, start_date, end_date, status, created_at, updated_at) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, 'x', 1, 'LKR', ?6, ?7, ?8, 'x', 'x')",
                  "s" + std::to_string(++n), gym.tenant_id, gym.branch_id, std::string(p.member), p.package, p.start,
                  p.end, p.status);
    }
  }
  // A TRAINER may list packages.
  t.sign_in_as("TRAINER");
  auto offered = t.ok("list_packages");
  // The default list leaves out the retired package and puts Basic (3000) before Gold (9000).
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_EQ(offered[0]["name"], "Basic");
  EXPECT_EQ(offered[1]["name"], "Gold");
  EXPECT_EQ(offered[1]["activeMembers"], 2);
  EXPECT_EQ(offered[0]["activeMembers"], 0);
  std::vector<std::string> keys;
  for (auto& [key, value] : offered[0].items()) keys.push_back(key);
  // Key order of each listed row is fixed.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "description", "price", "currency", "durationValue",
                                            "durationUnit", "isActive", "activeMembers"}));
  // A package saved without description lists it as null; it is offered, and MONTHS is the
  // helper's default unit.
  EXPECT_EQ(offered[0]["description"], nullptr);
  EXPECT_EQ(offered[0]["isActive"], true);
  EXPECT_EQ(offered[0]["durationUnit"], "MONTHS");

  // includeInactive true adds the retired package after the offered ones.
  auto all = t.ok("list_packages", {{"includeInactive", true}});
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2]["name"], "Old");  // retired after offered, though cheapest
  EXPECT_EQ(all[2]["isActive"], false);
  EXPECT_EQ(all[2]["activeMembers"], 1);
  // A null includeInactive behaves like leaving it out.
  EXPECT_EQ(t.ok("list_packages", {{"includeInactive", nullptr}}).size(), 2u);
}
