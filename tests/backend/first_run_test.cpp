/*
 * Tests the first-run setup command, first on a TestApp and then through the headless driver
 * process. One successful run is checked for the rows it stores, its audit trail, its starter
 * packages, the owner's sign-in, autostart and the gateway restart. Other tests cover a second run
 * being refused, the order of the input checks, arguments that cannot be decoded, refusals that
 * roll everything back, leftovers from an unfinished setup and an ignored autostart failure. The
 * helpers build a padded, mixed-case payload, patch single fields into it and count rows over
 * fresh connections.
 */
#include <gtest/gtest.h>

#include "db/sql.hpp"
#include "db/meta.hpp"
#include "support/process.hpp"
#include "support/test_app.hpp"
#include "users/secrets.hpp"

using namespace ombrelin;
using nlohmann::json;
using testing_support::TestApp;

namespace {

// Fields carry stray spaces and mixed case so the tests can see trimming and case folding. The
// blank branch name should fall back to "Main branch". The blank-named WEEKS package is dropped
// before its duration is judged: setup succeeds with it here, while a named WEEKS package is
// refused with "Enter a valid duration.".
json setup_input() {
  return json{{"gymName", " Iron Temple "},
              {"ownerName", " Kamal Perera "},
              {"ownerEmail", " Owner@Gym.LK "},
              {"phone", " +94771234567 "},
              {"address", " 12 Galle Road "},
              {"currency", " lkr "},
              {"branchName", "  "},
              {"timezone", " Asia/Colombo "},
              {"ownerPassword", "owner-pass"},
              {"gatewayPort", 4370},
              {"packages", json::array({
                               {{"name", "Monthly"}, {"price", 5000}, {"durationValue", 1}, {"durationUnit", "MONTHS"}},
                               {{"name", "  "}, {"price", 1}, {"durationValue", 1}, {"durationUnit", "WEEKS"}},
                               {{"name", " Day pass "}, {"price", 500.5}, {"durationValue", 1}, {"durationUnit", "DAYS"}},
                           })}};
}

// Shallow merge on a copy: each top-level key in changes replaces the whole value under that key,
// so {"packages", json::array()} empties the list instead of merging into it.
json with(json base, const json& changes) {
  for (auto& [key, value] : changes.items()) base[key] = value;
  return base;
}

// Commands take their fields under one "input" argument, as the decode errors naming "invalid args
// `input`" show.
json input(json fields) { return json{{"input", std::move(fields)}}; }

// Takes a new connection for each count, so the count sees whatever the command committed.
int64_t count(TestApp& t, const std::string& sql) {
  auto conn = t.db();
  return db::scalar_integer(*conn, sql);
}

// audit_log is in the list because a refused setup must not log anything either; both meta keys
// must be absent.
void expect_nothing_written(TestApp& t) {
  for (const char* table : {"tenant", "branch", "users", "membership_packages", "audit_log"}) {
    EXPECT_EQ(count(t, std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  }
  auto conn = t.db();
  EXPECT_FALSE(read_app_meta(*conn, "setup_complete"));
  EXPECT_FALSE(read_app_meta(*conn, "gateway_port"));
}

}  // namespace

// Runs the successful path once and checks the reply, app_status, the stored rows, the audit rows,
// the packages, autostart, the gateway restart and a later sign-in.
TEST(FirstRunSetup, SetsUpTheGymAndSignsTheOwnerIn) {
  TestApp t;
  auto owner = t.ok("complete_setup", input(setup_input()));
  std::vector<std::string> keys;
  for (auto& [key, value] : owner.items()) keys.push_back(key);
  // The reply holds only identity fields, so no password or PIN hash reaches the caller.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "fullName", "username", "role"}));
  EXPECT_EQ(owner["fullName"], "Kamal Perera");
  // The input has no username field; setup gives the owner the username "owner".
  EXPECT_EQ(owner["username"], "owner");
  EXPECT_EQ(owner["role"], "OWNER");

  auto status = t.ok("app_status");
  EXPECT_EQ(status["setupComplete"], true);
  // app_status reports the same user object as setup's reply, so complete_setup leaves the owner
  // signed in.
  EXPECT_EQ(status["user"], owner);
  EXPECT_EQ(status["gymName"], "Iron Temple");

  {
    auto conn = t.db();
    EXPECT_EQ(read_app_meta(*conn, "gateway_port"), "4370");
    // Setup also writes defaults that have no input field: a duplicate-scan window of 2 and manual
    // check-in turned on.
    EXPECT_EQ(read_app_meta(*conn, "duplicate_scan_window_minutes"), "2");
    EXPECT_EQ(read_app_meta(*conn, "allow_manual_checkin"), "1");
    EXPECT_EQ(read_app_meta(*conn, "setup_complete"), "1");
    // created_at = updated_at yields 1 only when both timestamps match, which shows the tenant row
    // was freshly inserted.
    auto tenant = db::query_row(*conn, "SELECT id, owner_name, email, phone, address, currency, created_at = updated_at "
                                       "FROM tenant");
    const std::string tenant_id = db::text(tenant, 0);
    EXPECT_EQ(db::text(tenant, 1), "Kamal Perera");
    EXPECT_EQ(db::text(tenant, 2), "owner@gym.lk");
    EXPECT_EQ(db::text(tenant, 3), "+94771234567");
    EXPECT_EQ(db::text(tenant, 4), "12 Galle Road");
    EXPECT_EQ(db::text(tenant, 5), "LKR");
    EXPECT_EQ(db::integer(tenant, 6), 1);
    auto branch = db::query_row(*conn, "SELECT name, address, phone, timezone, tenant_id FROM branch");
    // The blank branch name "  " falls back to "Main branch"; address, phone and timezone are
    // copied from the gym's own fields, and tenant_id links the branch to the tenant row.
    EXPECT_EQ(db::text(branch, 0), "Main branch");
    EXPECT_EQ(db::text(branch, 1), "12 Galle Road");
    EXPECT_EQ(db::text(branch, 2), "+94771234567");
    EXPECT_EQ(db::text(branch, 3), "Asia/Colombo");
    EXPECT_EQ(db::text(branch, 4), tenant_id);
    // pin_hash IS NULL gives 1, so the owner gets a password but no PIN.
    auto user = db::query_row(*conn, "SELECT email, phone, password_hash, pin_hash IS NULL FROM users");
    EXPECT_EQ(db::text(user, 0), "owner@gym.lk");
    EXPECT_EQ(db::text(user, 1), "+94771234567");
    // The stored hash must verify against the submitted password "owner-pass".
    EXPECT_TRUE(users::verify_secret("owner-pass", db::text(user, 2)));
    EXPECT_EQ(db::integer(user, 3), 1);
    // ifnull turns NULL user_id and details into '' so they can be compared as text. rowid order
    // puts the owner's CREATE row first, with no acting user because nobody is signed in yet.
    // SETUP_COMPLETE follows, credited to the new owner.
    auto audit = db::statement(*conn, "SELECT ifnull(user_id, ''), action, entity, entity_id, ifnull(details, '') "
                                      "FROM audit_log ORDER BY rowid");
    ASSERT_TRUE(audit.executeStep());
    EXPECT_EQ(db::text(audit, 0), "");
    EXPECT_EQ(db::text(audit, 1), "CREATE");
    EXPECT_EQ(db::text(audit, 3), owner["id"].get<std::string>());
    EXPECT_EQ(db::text(audit, 4), "OWNER");
    ASSERT_TRUE(audit.executeStep());
    EXPECT_EQ(db::text(audit, 0), owner["id"].get<std::string>());
    EXPECT_EQ(db::text(audit, 1), "SETUP_COMPLETE");
    EXPECT_EQ(db::text(audit, 2), "tenant");
    EXPECT_EQ(db::text(audit, 3), tenant_id);
    EXPECT_EQ(db::text(audit, 4), "");
    EXPECT_FALSE(audit.executeStep());
  }

  // Starter packages, blank names skipped, cheapest first.
  auto packages = t.ok("list_packages");
  // Of the three submitted packages, the blank-named one is dropped. Ordering by price puts 500.5
  // before 5000, and the fractional price survives.
  ASSERT_EQ(packages.size(), 2u);
  EXPECT_EQ(packages[0]["name"], "Day pass");
  EXPECT_EQ(packages[0]["price"], 500.5);
  EXPECT_EQ(packages[0]["durationUnit"], "DAYS");
  // Packages take their currency from the tenant, LKR, and have no members yet.
  EXPECT_EQ(packages[0]["currency"], "LKR");
  EXPECT_EQ(packages[0]["activeMembers"], 0);
  EXPECT_EQ(packages[1]["name"], "Monthly");
  EXPECT_EQ(packages[1]["activeMembers"], 0);

  // Autostart turned on, the gateway restarted, and the owner can sign in later.
  EXPECT_EQ(t.shell().autostart_enabled(), 1);
  {
    // generation is read while the gateway's mutex is held. It is 1 after this single setup, which
    // the comment above counts as the gateway restart.
    std::lock_guard lock(t.state().gateway->mutex);
    EXPECT_EQ(t.state().gateway->generation, 1u);
  }
  // Signing out first means the login has to succeed on the stored email and hash, not on the
  // session setup left behind.
  t.ok("logout");
  EXPECT_EQ(t.ok("local_email_login", {{"email", "owner@gym.lk"}, {"password", "owner-pass"}}), true);
}

// Once setup_complete is set, both changed and identical input are refused with the same message.
// The counts stay at one user, two packages and two audit rows, and autostart stays on.
TEST(FirstRunSetup, RunsOnlyOnce) {
  TestApp t;
  t.ok("complete_setup", input(setup_input()));
  EXPECT_EQ(t.err("complete_setup", input(with(setup_input(), {{"gymName", "X"}}))), "This gym is already set up.");
  EXPECT_EQ(t.err("complete_setup", input(setup_input())), "This gym is already set up.");
  EXPECT_EQ(count(t, "SELECT COUNT(*) FROM users"), 1);
  EXPECT_EQ(count(t, "SELECT COUNT(*) FROM membership_packages"), 2);
  EXPECT_EQ(count(t, "SELECT COUNT(*) FROM audit_log"), 2);
  EXPECT_EQ(t.shell().autostart_enabled(), 1);
}

// The first check that fails names the message, so each case pairs a good field with a bad one.
// For example, gymName " A " trims to "A" and is reported ahead of ownerName "B". Likewise " K "
// is reported ahead of phone "x", so the owner name is checked before the phone.
TEST(FirstRunSetup, ChecksTheInputInOrder) {
  TestApp t;
  // A too-short password is refused only after every check of the input has
  // passed, so it marks a case that passes them.
  const char* passes = "Use a password of at least 6 characters.";
  // Every other field of base stays valid; only the password is too short, so reaching the
  // password check means all the input checks passed.
  const json base = with(setup_input(), {{"ownerPassword", "short"}});
  // Phone cases: "+" must be followed by 7 to 15 digits with no leading 0, spaces or dashes, so
  // "+947712" (6 digits) and "+1234567890123456" (16) are refused. Currency must be exactly three
  // characters after upper-casing, and digits such as "123" pass. Ports below 1024 are refused.
  // The email case restores a valid password so the email message is not hidden behind it.
  const struct {
    json changes;
    const char* message;
  } cases[] = {
      {{{"gymName", " A "}, {"ownerName", "B"}}, "Enter the gym name."},
      {{{"gymName", "Ab"}}, passes},
      {{{"ownerName", " K "}, {"phone", "x"}}, "Enter the owner's name."},
      {{{"phone", "+9477123"}}, passes},          // 7 digits
      {{{"phone", "+94771234567"}}, passes},      // 11 digits
      {{{"phone", "+123456789012345"}}, passes},  // 15 digits
      {{{"phone", "+0771234567"}}, "Enter a valid phone number with a country calling code."},
      {{{"phone", "94771234567"}}, "Enter a valid phone number with a country calling code."},
      {{{"phone", "+94 771234567"}}, "Enter a valid phone number with a country calling code."},
      {{{"phone", "+947712"}}, "Enter a valid phone number with a country calling code."},
      {{{"phone", "+1234567890123456"}}, "Enter a valid phone number with a country calling code."},
      {{{"phone", "+9477-123456"}}, "Enter a valid phone number with a country calling code."},
      {{{"phone", "+\u0669\u0664\u0667\u0667\u0661\u0662\u0663"}},
       "Enter a valid phone number with a country calling code."},
      {{{"currency", "abcd"}}, "Enter a 3-letter currency code such as LKR."},
      {{{"currency", "ß"}}, "Enter a 3-letter currency code such as LKR."},  // upper-cases to "SS"
      {{{"currency", "123"}}, passes},
      {{{"currency", "L\x1b" "R"}}, "Enter a 3-letter currency code such as LKR."},
      {{{"currency", "usd"}, {"gatewayPort", 1023}}, "Choose a gateway port of 1024 or higher."},
      {{{"gatewayPort", 1024}}, passes},
      {{{"ownerEmail", "owner-at-gym"}, {"ownerPassword", "owner-pass"}}, "Enter a valid sign-in email address."},
  };
  for (const auto& c : cases) {
    // with() applies each case on top of base, and the dumped changes name the failing case in the
    // test output.
    EXPECT_EQ(t.err("complete_setup", input(with(base, c.changes))), c.message) << c.changes.dump();
  }
  // No refusal, early or late in the order, leaves rows or meta keys behind.
  expect_nothing_written(t);
}

// Arguments that cannot be decoded are refused with the decoder's own message after a fixed
// prefix. gatewayPort must fit an unsigned 16-bit value, so 70000 and -1 both fail. A missing
// field is reported even inside a package, and a string where the package list belongs is reported
// as a type error.
TEST(FirstRunSetup, TheChannelRefusesMalformedInput) {
  TestApp t;
  const std::string prefix = "invalid args `input` for command `complete_setup`: ";
  EXPECT_EQ(t.err("complete_setup", input(with(setup_input(), {{"gatewayPort", 70000}}))),
            prefix + "invalid value: integer `70000`, expected u16");
  EXPECT_EQ(t.err("complete_setup", input(with(setup_input(), {{"gatewayPort", -1}}))),
            prefix + "invalid value: integer `-1`, expected u16");
  json no_email = setup_input();
  no_email.erase("ownerEmail");
  EXPECT_EQ(t.err("complete_setup", input(no_email)), prefix + "missing field `ownerEmail`");
  json seed_without_unit = setup_input();
  seed_without_unit["packages"][0].erase("durationUnit");
  EXPECT_EQ(t.err("complete_setup", input(seed_without_unit)), prefix + "missing field `durationUnit`");
  EXPECT_EQ(t.err("complete_setup", input(with(setup_input(), {{"packages", "Monthly"}}))),
            prefix + "invalid type: string \"Monthly\", expected a sequence");
  expect_nothing_written(t);
}

// Both refusals come after other parts of the input were accepted: a named WEEKS package fails the
// duration check, and "12345" is five characters, one short of six. Neither leaves rows, turns
// autostart on or signs anyone in.
TEST(FirstRunSetup, ARefusedPackageOrOwnerLeavesNothingBehind) {
  TestApp t;
  json weeks = setup_input();
  weeks["packages"].push_back({{"name", "Weekly"}, {"price", 1500}, {"durationValue", 1}, {"durationUnit", "WEEKS"}});
  EXPECT_EQ(t.err("complete_setup", input(weeks)), "Enter a valid duration.");
  expect_nothing_written(t);
  EXPECT_EQ(t.err("complete_setup", input(with(setup_input(), {{"ownerPassword", "12345"}}))),
            "Use a password of at least 6 characters.");
  expect_nothing_written(t);
  EXPECT_EQ(t.shell().autostart_enabled(), 0);
  EXPECT_FALSE(t.state().session.get());
}

// Rows from an earlier unfinished run, with the same owner username and email, are cleared.
// Afterwards the only tenant and the only user are new ones, not t0 and u0. An empty package list
// is accepted, and an address of spaces is stored as NULL on both tenant and branch.
TEST(FirstRunSetup, ClearsLeftoversAndAcceptsNoPackagesAndNoAddress) {
  TestApp t;
  {
    // An earlier setup that never finished.
    auto conn = t.db();
    // No setup_complete key is written, so these rows alone do not cause "already set up".
    db::execute(*conn, "INSERT INTO tenant(id, name, created_at, updated_at) VALUES ('t0', 'Old', 'x', 'x')");
    db::execute(*conn, "INSERT INTO branch(id, tenant_id, name, timezone, created_at, updated_at) "
                       "VALUES ('b0', 't0', 'Old', 'UTC', 'x', 'x')");
    db::execute(*conn, "INSERT INTO users(id, tenant_id, full_name, username, email, role, password_hash, created_at, "
                       "updated_at) VALUES ('u0', 't0', 'Old', 'owner', 'owner@gym.lk', 'OWNER', 'x', 'x', 'x')");
    db::execute(*conn, "INSERT INTO membership_packages(id, tenant_id, name, price, duration_value, duration_unit, "
                       "created_at, updated_at) VALUES ('p0', 't0', 'Old', 1, 1, 'DAYS', 'x', 'x')");
  }
  t.ok("complete_setup", input(with(setup_input(), {{"packages", json::array()}, {"address", "   "}})));
  EXPECT_EQ(count(t, "SELECT COUNT(*) FROM tenant WHERE id <> 't0'"), 1);
  EXPECT_EQ(count(t, "SELECT COUNT(*) FROM tenant"), 1);
  EXPECT_EQ(count(t, "SELECT COUNT(*) FROM branch"), 1);
  EXPECT_EQ(count(t, "SELECT COUNT(*) FROM users WHERE id <> 'u0'"), 1);
  EXPECT_EQ(count(t, "SELECT COUNT(*) FROM users"), 1);
  EXPECT_EQ(count(t, "SELECT COUNT(*) FROM membership_packages"), 0);
  EXPECT_EQ(count(t, "SELECT COUNT(*) FROM tenant WHERE address IS NULL"), 1);
  EXPECT_EQ(count(t, "SELECT COUNT(*) FROM branch WHERE address IS NULL"), 1);
}

TEST(FirstRunSetup, AnAutostartFailureIsIgnored) {
  TestApp t;
  // The shell reports failure for the autostart request, yet setup still succeeds, and
  // autostart_enabled reads 1, so the request was still made.
  t.shell().set_autostart_result(false);
  EXPECT_EQ(t.ok("complete_setup", input(setup_input()))["username"], "owner");
  EXPECT_EQ(t.shell().autostart_enabled(), 1);
}

// The whole road through the headless driver: setup, packages, staff and
// sign-in.
TEST(FirstRunSetup, WorksEndToEndThroughTheDriver) {
  // Sends each request as one JSON line to the driver, using a temporary data directory. Answers
  // are matched to requests by position once lines with an "event" key are dropped, so each
  // request must produce exactly one answer line.
  testing_support::TempDir dir;
  // Saving under an id that is not stored is refused with "Package not found." and nothing is
  // inserted.
  json unknown_package = {{"id", "nope"}, {"name", "X"}, {"price", 1}, {"durationValue", 1}, {"durationUnit", "DAYS"}};
  // A duration of 3661 days is refused with the duration message.
  json too_long = {{"name", "Decade"}, {"price", 1}, {"durationValue", 3661}, {"durationUnit", "DAYS"}};
  const std::vector<std::string> requests = {
      json{{"cmd", "complete_setup"}, {"args", input(setup_input())}}.dump(),
      json{{"cmd", "app_status"}, {"args", json::object()}}.dump(),
      json{{"cmd", "list_packages"}, {"args", json::object()}}.dump(),
      json{{"cmd", "save_package"}, {"args", input(too_long)}}.dump(),
      json{{"cmd", "save_package"}, {"args", input(unknown_package)}}.dump(),
      json{{"cmd", "create_user"},
           {"args", input({{"fullName", "Dilani"}, {"email", "Front@Gym.lk"}, {"role", "FRONT_DESK"},
                           {"password", "front-pass"}, {"username", "front"}})}}
          .dump(),
      json{{"cmd", "create_user"},
           {"args", input({{"fullName", "Other"}, {"email", "other@gym.lk"}, {"role", "TRAINER"},
                           {"password", "other-pass"}, {"username", "FRONT"}})}}
          .dump(),
      json{{"cmd", "list_users"}, {"args", json::object()}}.dump(),
      json{{"cmd", "complete_setup"}, {"args", input(setup_input())}}.dump(),
      json{{"cmd", "logout"}, {"args", json::object()}}.dump(),
      json{{"cmd", "local_email_login"}, {"args", {{"email", " FRONT@gym.lk "}, {"password", "front-pass"}}}}.dump(),
      json{{"cmd", "app_status"}, {"args", json::object()}}.dump(),
  };
  auto result = testing_support::run_driver(dir.path().string(), requests);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::vector<json> answers;
  for (const auto& line : result.out_lines()) {
    auto parsed = json::parse(line);
    if (!parsed.contains("event")) answers.push_back(parsed);
  }
  ASSERT_EQ(answers.size(), requests.size()) << result.out;
  EXPECT_EQ(answers[0]["ok"]["username"], "owner");
  EXPECT_EQ(answers[1]["ok"]["setupComplete"], true);
  EXPECT_EQ(answers[1]["ok"]["user"], answers[0]["ok"]);
  EXPECT_EQ(answers[1]["ok"]["gymName"], "Iron Temple");
  ASSERT_EQ(answers[2]["ok"].size(), 2u);
  EXPECT_EQ(answers[2]["ok"][0]["name"], "Day pass");
  EXPECT_EQ(answers[3]["err"], "Enter a valid duration.");
  EXPECT_EQ(answers[4]["err"], "Package not found.");
  // create_user answers with a string.
  EXPECT_TRUE(answers[5]["ok"].is_string());
  // "FRONT" collides with the existing "front", so usernames are compared without case.
  EXPECT_EQ(answers[6]["err"], "The username \"front\" is taken.");
  ASSERT_EQ(answers[7]["ok"].size(), 2u);
  EXPECT_EQ(answers[7]["ok"][1]["email"], "front@gym.lk");
  EXPECT_EQ(answers[8]["err"], "This gym is already set up.");
  // logout answers with null.
  EXPECT_EQ(answers[9]["ok"], nullptr);
  EXPECT_EQ(answers[10]["ok"], true);
  EXPECT_EQ(answers[11]["ok"]["user"]["role"], "FRONT_DESK");
  // No secret or hash ever leaves the program.
  EXPECT_EQ(result.out.find("argon2"), std::string::npos);
  // The owner's password must not appear in the driver's output either.
  EXPECT_EQ(result.out.find("owner-pass"), std::string::npos);
}
