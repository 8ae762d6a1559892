// The members list and the member profile: plan states, filters, the
// detail's plans, payments and visits, and the late card code.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/gym_fixtures.hpp"
#include "members/plan_state.hpp"

using namespace ombrelin;
using namespace gym_fixtures;
using nlohmann::json;
using testing::ElementsAre;
using testing::UnorderedElementsAre;
using testing_support::TestApp;

TEST(MemberPlanState, FollowsTheLatestEndAgainstToday) {
  struct Case {
    std::optional<std::string> end;
    const char* state;
  };
  const Case cases[] = {
      {std::nullopt, "NONE"},        {"2024-03-09", "EXPIRED"}, {"2024-03-10", "EXPIRING"},
      {"2024-03-17", "EXPIRING"},    {"2024-03-18", "ACTIVE"},  {"2025-01-01", "ACTIVE"},
  };
  // The streamed end date, or "-" when there is none, names the failing case.
  for (const auto& c : cases) EXPECT_EQ(members::plan_state(c.end, "2024-03-10"), c.state) << c.end.value_or("-");
  EXPECT_EQ(members::plan_state("2025-01-03", "2024-12-28"), "EXPIRING");  // the window crosses the year
}

namespace {

// Each test gets a fresh TestApp signed in as OWNER.
struct MembersList : ::testing::Test {
  TestApp t;
  void SetUp() override { t.sign_in_as("OWNER"); }

  // Returns the full names in the order list_members sends them, so ElementsAre checks order as
  // well as content.
  std::vector<std::string> names(const json& args) {
    std::vector<std::string> out;
    for (const auto& row : t.ok("list_members", args)) out.push_back(row["fullName"].get<std::string>());
    return out;
  }
  void link_device_user(const std::string& member_id, const std::string& device_user_id) {
    auto conn = t.db();
    db::execute(*conn,
                "INSERT INTO biometric_mappings(id, tenant_id, branch_id, member_id, device_user_id, "
                "fingerprint_status, created_at, updated_at) SELECT ?1, t.id, b.id, ?2, ?3, 'ENROLLED', ?4, ?4 "
                "FROM tenant t JOIN branch b",
                new_id(), member_id, device_user_id, now_timestamp());
  }
};

}  // namespace

// Ends at 0 and 7 days out are EXPIRING, 8 days is ACTIVE, -1 is EXPIRED and no plan is NONE,
// matching the plan_state cases above.
TEST_F(MembersList, PlanStatesAndThePlanFilter) {
  const auto today = add_member(t, "bob today");
  const auto week = add_member(t, "Ann week");
  const auto later = add_member(t, "Cy later");
  const auto ended = add_member(t, "Di ended");
  add_member(t, "Ed none");
  add_plan(t, today, "Monthly", "2020-01-01", days_from_today(0));
  add_plan(t, week, "Monthly", "2020-01-01", days_from_today(7));
  add_plan(t, later, "Monthly", "2020-01-01", days_from_today(8));
  add_plan(t, ended, "Monthly", "2020-01-01", days_from_today(-1));

  // Keying by name lets the comparison ignore row order.
  std::map<std::string, std::string> states;
  for (const auto& row : t.ok("list_members")) states[row["fullName"]] = row["planState"];
  EXPECT_EQ(states, (std::map<std::string, std::string>{{"bob today", "EXPIRING"}, {"Ann week", "EXPIRING"},
                                                        {"Cy later", "ACTIVE"}, {"Di ended", "EXPIRED"},
                                                        {"Ed none", "NONE"}}));
  EXPECT_THAT(names({{"plan", "EXPIRING"}}), ElementsAre("Ann week", "bob today"));  // case does not order
  // With no arguments all five rows come back, sorted by name without regard to case, so "bob
  // today" sits between "Ann week" and "Cy later".
  EXPECT_THAT(names({}), ElementsAre("Ann week", "bob today", "Cy later", "Di ended", "Ed none"));
  // "ALL" for plan and status and a null search each act as no filter.
  EXPECT_THAT(names({{"plan", "ALL"}, {"status", "ALL"}, {"search", nullptr}}).size(), 5u);
  // Filter values must match the upper-case words exactly. A lower-case value matches nothing and
  // raises no error.
  EXPECT_TRUE(names({{"plan", "expiring"}}).empty());
  EXPECT_TRUE(names({{"status", "active"}}).empty());

  // The status and plan filters combine: once Ann is suspended, ACTIVE with EXPIRING leaves only
  // Bob.
  t.ok("set_member_status", {{"id", week}, {"status", "SUSPENDED"}});
  EXPECT_THAT(names({{"status", "ACTIVE"}, {"plan", "EXPIRING"}}), ElementsAre("bob today"));
  EXPECT_THAT(names({{"status", "SUSPENDED"}}), ElementsAre("Ann week"));
}

// The members screen asks for the first rows alone while the whole list
// loads, so a shorter list must be exactly the start of the longer one.
TEST_F(MembersList, ALimitTakesTheStartOfTheListBeforeThePlanFilter) {
  // Ann and Cya end three days out and so are EXPIRING, while bea and Di have no plan. Names sort
  // ignoring case: Ann, bea, Cya, Di.
  const auto ann = add_member(t, "Ann");
  add_member(t, "bea");
  const auto cy = add_member(t, "Cya");
  add_member(t, "Di");
  add_plan(t, ann, "Monthly", "2020-01-01", days_from_today(3));
  add_plan(t, cy, "Monthly", "2020-01-01", days_from_today(3));

  struct Case {
    json args;
    std::vector<std::string> names;
  };
  // Limit 2 with the plan filter takes Ann and bea first, and the filter then keeps only Ann.
  // Limit 3 takes Ann, bea and Cya and keeps Ann and Cya. Search "a" matches Ann, bea and Cya, and
  // limit 2 keeps the first two.
  const Case cases[] = {
      {{{"limit", 2}}, {"Ann", "bea"}},
      {{{"limit", 4}}, {"Ann", "bea", "Cya", "Di"}},
      {{{"limit", 0}}, {"Ann"}},  // below one counts as one
      {{{"limit", -7}}, {"Ann"}},
      {{{"limit", 1000000}}, {"Ann", "bea", "Cya", "Di"}},  // never past the usual cap
      {{{"limit", nullptr}}, {"Ann", "bea", "Cya", "Di"}},
      // The plan filter runs on the rows taken, as it does at the cap.
      {{{"limit", 2}, {"plan", "EXPIRING"}}, {"Ann"}},
      {{{"limit", 3}, {"plan", "EXPIRING"}}, {"Ann", "Cya"}},
      // A search sorts its matches by name without regard to case, then takes its rows.
      {{{"limit", 2}, {"search", "a"}}, {"Ann", "bea"}},
      {{{"search", "A"}}, {"Ann", "bea", "Cya"}},
      {{{"limit", 2}, {"search", "i"}}, {"Di"}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(c.args), c.names) << c.args.dump();

  // The limit must be a JSON integer. A string such as "2" is refused by argument decoding rather
  // than converted.
  EXPECT_EQ(t.err("list_members", {{"limit", "2"}}),
            "invalid args `limit` for command `list_members`: invalid type: string \"2\", expected i64");
}

// Ann's cancelled yearly plan still runs for 365 days, yet her row reports the expired "Old
// monthly". Bo has only a cancelled plan, so he shows NONE with a null plan name. Rows come back
// Ann then Bo by name.
TEST_F(MembersList, CancelledPlansNeverCount) {
  const auto ann = add_member(t, "Ann");
  const auto bo = add_member(t, "Bo");
  add_plan(t, ann, "Old monthly", "2020-01-01", days_from_today(-30));
  add_plan(t, ann, "Dropped yearly", days_from_today(-1), days_from_today(365), "CANCELLED");
  add_plan(t, bo, "Dropped", days_from_today(-1), days_from_today(30), "CANCELLED");
  auto rows = t.ok("list_members");
  EXPECT_EQ(rows[0]["planState"], "EXPIRED");
  EXPECT_EQ(rows[0]["planName"], "Old monthly");
  EXPECT_EQ(rows[0]["planEnd"], days_from_today(-30));
  EXPECT_EQ(rows[1]["planState"], "NONE");
  EXPECT_TRUE(rows[1]["planName"].is_null());
}

// Bo is the second member added, so he holds M-0002. The "10001" case matches only the device user
// id linked to Bo.
TEST_F(MembersList, SearchMatchesNameNumberPhoneEmailAndExactTerminalNumber) {
  add_member(t, "Ann Perera", {{"phone", "0771234567"}, {"email", "ann@example.com"}});
  const auto bo = add_member(t, "Bo Silva");
  add_member(t, "Cy 100%");
  link_device_user(bo, "10001");
  struct Case {
    const char* search;
    std::vector<std::string> names;
  };
  // "1000" finds nobody, so device user ids match only as a whole. Name, code, phone and email
  // match as trimmed, case-insensitive substrings, and "_" matches any single character.
  const Case cases[] = {
      {"pere", {"Ann Perera"}},  {"  ANN ", {"Ann Perera"}},     {"M-0002", {"Bo Silva"}},
      {"1234", {"Ann Perera"}},  {"EXAMPLE.com", {"Ann Perera"}}, {"10001", {"Bo Silva"}},
      {"1000", {}},              {"", {"Ann Perera", "Bo Silva", "Cy 100%"}},
      {"M-000_", {"Ann Perera", "Bo Silva", "Cy 100%"}},  // _ keeps its LIKE meaning
  };
  for (const auto& c : cases) EXPECT_EQ(names({{"search", c.search}}), c.names) << c.search;
  // A row found through its device user id carries that mapping's id and status.
  auto rows = t.ok("list_members", {{"search", "10001"}});
  EXPECT_EQ(rows[0]["deviceUserId"], "10001");
  EXPECT_EQ(rows[0]["fingerprintStatus"], "ENROLLED");
}

TEST_F(MembersList, RowsCarryDuesLastVisitAndEveryKeyInOrder) {
  const auto ann = add_member(t, "Ann", {{"phone", "077"}});
  const auto bo = add_member(t, "Bo");
  charge(t, ann, 100, false);
  t.ok("add_charge", {{"input", {{"memberId", ann}, {"description", "Old"}, {"amount", 50.5}, {"payNow", false},
                                 {"dueDate", "2020-01-01"}}}});
  charge(t, ann, 999, true);
  const auto voided = charge(t, ann, 700, false);
  t.ok("void_payment", {{"id", voided}, {"reason", "Mistake"}});
  add_visit(t, ann, "2024-05-01T10:00:00");
  add_visit(t, ann, "2024-06-01T09:00:00");

  auto rows = t.ok("list_members");
  std::vector<std::string> keys;
  // The check covers the order of the keys, not only which keys are present.
  for (const auto& [key, v] : rows[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "memberCode", "fullName", "phone", "email", "status", "joinedAt",
                                            "planName", "planEnd", "planState", "amountDue", "lastVisit",
                                            "deviceUserId", "fingerprintStatus"}));
  EXPECT_EQ(rows[0]["id"], ann);
  EXPECT_EQ(rows[0]["amountDue"], 150.5);
  // lastVisit is the later of Ann's two visits.
  EXPECT_EQ(rows[0]["lastVisit"], "2024-06-01T09:00:00");
  EXPECT_EQ(rows[0]["phone"], "077");
  EXPECT_TRUE(rows[0]["email"].is_null());
  EXPECT_EQ(rows[1]["id"], bo);
  // A member with no charges gets 0.0 as a float, not null and not an integer 0.
  EXPECT_TRUE(rows[1]["amountDue"].is_number_float());
  EXPECT_EQ(rows[1]["amountDue"], 0.0);
  EXPECT_TRUE(rows[1]["lastVisit"].is_null());
}

// Ann gets a paid package from January and an unpaid one from March, and the January one is then
// cancelled. The detail's plan therefore comes from the March subscription: one month from
// 2024-03-01 ends on 2024-03-31.
TEST_F(MembersList, DetailHoldsProfilePlansPaymentsAndVisits) {
  const auto ann = add_member(t, "Ann", {{"gender", "FEMALE"}, {"dateOfBirth", "1990-05-06"}, {"notes", "Knee"}});
  const auto bo = add_member(t, "Bo");
  t.ok("set_member_photo", {{"id", ann}, {"photo", "data:image/jpeg;base64,/9j/"}});
  const auto monthly = add_package(t, "Monthly", 5000, 1, "MONTHS");
  const auto first = t.ok("assign_package", {{"input", {{"memberId", ann}, {"packageId", monthly}, {"payNow", true},
                                                        {"startDate", "2024-01-01"}}}});
  t.ok("assign_package", {{"input", {{"memberId", ann}, {"packageId", monthly}, {"payNow", false},
                                     {"startDate", "2024-03-01"}}}});
  t.ok("cancel_subscription", {{"id", first["subscriptionId"]}, {"reason", "Changed plan"}});
  add_visit(t, ann, "2024-03-02T07:00:00");
  add_visit(t, bo, "2024-03-03T07:00:00");
  add_visit(t, ann, "2024-03-04T07:00:00", std::string("CQZ7"));

  const auto detail = t.ok("get_member", {{"id", ann}});
  std::vector<std::string> keys;
  for (const auto& [key, v] : detail.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"member", "gender", "dateOfBirth", "address", "emergencyContact", "notes",
                                            "photo", "cardCode", "subscriptions", "payments", "attendance"}));
  EXPECT_EQ(detail["member"]["fullName"], "Ann");
  EXPECT_EQ(detail["member"]["planName"], "Monthly");
  EXPECT_EQ(detail["member"]["planEnd"], "2024-03-31");
  EXPECT_EQ(detail["gender"], "FEMALE");
  EXPECT_EQ(detail["dateOfBirth"], "1990-05-06");
  EXPECT_TRUE(detail["address"].is_null());
  EXPECT_EQ(detail["photo"], "data:image/jpeg;base64,/9j/");
  // A card code is "MRM-" followed by ten upper-case hex digits.
  EXPECT_THAT(detail["cardCode"].get<std::string>(), testing::MatchesRegex("^MRM-[0-9A-F]{10}$"));

  // Subscriptions come newest start first, and the cancelled one stays in the list.
  const auto& subs = detail["subscriptions"];
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(subs[0]["startDate"], "2024-03-01");
  EXPECT_EQ(subs[1]["status"], "CANCELLED");
  std::vector<std::string> sub_keys;
  for (const auto& [key, v] : subs[0].items()) sub_keys.push_back(key);
  EXPECT_EQ(sub_keys, (std::vector<std::string>{"id", "packageId", "packageName", "price", "currency", "startDate",
                                                "endDate", "status", "createdAt"}));
  EXPECT_EQ(subs[0]["packageId"], monthly);
  EXPECT_EQ(subs[0]["price"], 5000.0);

  // Each assign_package call left one payment for Ann, whether paid or not.
  EXPECT_EQ(detail["payments"].size(), 2u);
  for (const auto& p : detail["payments"]) EXPECT_EQ(p["memberId"], ann);
  // Bo's visit is left out, visits come newest first, and the serial given to add_visit is kept.
  const auto& visits = detail["attendance"];
  ASSERT_EQ(visits.size(), 2u);
  EXPECT_EQ(visits[0]["scannedAt"], "2024-03-04T07:00:00");
  EXPECT_EQ(visits[0]["deviceSerial"], "CQZ7");
  EXPECT_EQ(visits[1]["scannedAt"], "2024-03-02T07:00:00");

  EXPECT_EQ(t.err("get_member", {{"id", "nobody"}}), "Member not found.");
}

// Inserts 205 payments and 205 visits inside one transaction. Record i falls in month 1 + i/28 on
// day 1 + i%28, so i = 204 gives 2024-08-09.
TEST_F(MembersList, DetailKeepsToTheNewestPaymentsAndVisits) {
  const auto ann = add_member(t, "Ann");
  {
    auto conn = t.db();
    db::Transaction tx(*conn);
    for (int i = 0; i < 205; ++i) {
      char due[16], at[32];
      std::snprintf(due, sizeof due, "2024-%02d-%02d", 1 + i / 28, 1 + i % 28);
      std::snprintf(at, sizeof at, "%sT10:00:00", due);
      db::execute(*conn,
                  "INSERT INTO payments(id, tenant_id, branch_id, member_id, description, amount, currency, status, "
                  "due_date, created_at, updated_at) SELECT ?1, t.id, b.id, ?2, 'Fee', 1, 'LKR', 'PENDING', ?3, ?4, ?4 "
                  "FROM tenant t JOIN branch b",
                  new_id(), ann, std::string(due), now_timestamp());
      db::execute(*conn,
                  "INSERT INTO attendance(id, tenant_id, branch_id, member_id, scanned_at, method, access_status, "
                  "created_at) SELECT ?1, t.id, b.id, ?2, ?3, 'MANUAL', 'OK', ?4 FROM tenant t JOIN branch b",
                  new_id(), ann, std::string(at), now_timestamp());
    }
    tx.commit();
  }
  const auto detail = t.ok("get_member", {{"id", ann}});
  // Only the 200 newest payments by due date are returned, i = 204 down to i = 5. That puts
  // 2024-01-06 last.
  ASSERT_EQ(detail["payments"].size(), 200u);
  EXPECT_EQ(detail["payments"][0]["dueDate"], "2024-08-09");
  EXPECT_EQ(detail["payments"][199]["dueDate"], "2024-01-06");
  // Visits are capped at 50, newest first.
  ASSERT_EQ(detail["attendance"].size(), 50u);
  EXPECT_EQ(detail["attendance"][0]["scannedAt"], "2024-08-09T10:00:00");
}

// With card_code cleared directly, get_member creates a code and stores it without writing a
// REISSUE_CARD entry. The second read returns the same code, so it is made only once.
TEST_F(MembersList, DetailIssuesAMissingCardCodeOnce) {
  const auto ann = add_member(t, "Ann");
  {
    auto conn = t.db();
    db::execute(*conn, "UPDATE members SET card_code = NULL WHERE id = ?1", ann);
  }
  const auto code = t.ok("get_member", {{"id", ann}})["cardCode"].get<std::string>();
  EXPECT_THAT(code, testing::MatchesRegex("^MRM-[0-9A-F]{10}$"));
  {
    auto conn = t.db();
    EXPECT_EQ(db::text(db::query_row(*conn, "SELECT card_code FROM members WHERE id = ?1", ann), 0), code);
    EXPECT_EQ(db::scalar_integer(*conn, "SELECT COUNT(*) FROM audit_log WHERE action = 'REISSUE_CARD'"), 0);
  }
  EXPECT_EQ(t.ok("get_member", {{"id", ann}})["cardCode"], code);
}

// A TRAINER may list members. Once signed out, get_member fails on the session before the id "x"
// is ever looked up.
TEST_F(MembersList, EveryRoleMayReadButNobodySignedOut) {
  add_member(t, "Ann");
  t.sign_in_as("TRAINER");
  EXPECT_EQ(t.ok("list_members").size(), 1u);
  t.sign_out();
  EXPECT_EQ(t.err("list_members"), "Please sign in again.");
  EXPECT_EQ(t.err("get_member", {{"id", "x"}}), "Please sign in again.");
}
