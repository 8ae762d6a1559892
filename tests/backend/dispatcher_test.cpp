// The command dispatcher: the command table as data, argument reading before
// any session check, role guards, and the dispatcher's own commands.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/application.hpp"
#include "db/meta.hpp"
#include "state/guards.hpp"
#include "support/process.hpp"
#include "support/test_app.hpp"

using namespace ombrelin;
using nlohmann::json;
using testing_support::TestApp;

namespace {

// The command table as the product defines it: name, roles, mode.
struct Row {
  // Each Row gives one command as three strings, and the test compares them field by field against
  // the command table.
  const char* name;
  // A list of role letters O, M, F and T, separated by spaces, or one of the words "none" or
  // "signed in"; roles_label builds the same form from a CommandSpec so the two compare as plain
  // strings.
  const char* roles;
  // Either "task" or "sync"; the test maps Mode::Task to "task" and every other mode to "sync".
  const char* mode;
};
// The test walks this array and command_table() by index. Inserting a command anywhere shifts
// every later row, so both must change together in the same order.
const Row kExpectedTable[] = {
    {"app_status", "none", "sync"},
    {"startup_status", "none", "sync"},
    {"startup_report", "none", "sync"},
    {"local_email_login", "none", "sync"},
    {"logout", "none", "sync"},
    {"list_users", "O M", "sync"},
    {"create_user", "O M", "task"},
    {"update_user", "signed in", "task"},
    {"complete_setup", "none", "task"},
    {"list_members", "O M F T", "sync"},
    {"get_member", "O M F T", "sync"},
    {"save_member", "O M F", "sync"},
    {"set_member_status", "O M", "sync"},
    {"set_member_photo", "O M F", "sync"},
    {"reissue_member_card", "O M", "sync"},
    {"list_packages", "O M F T", "sync"},
    {"save_package", "O M", "sync"},
    {"list_payments", "O M F", "sync"},
    {"assign_package", "O M F", "sync"},
    {"add_charge", "O M F", "sync"},
    {"mark_payment_paid", "O M F", "sync"},
    {"void_payment", "O M", "sync"},
    {"cancel_subscription", "O M", "sync"},
    {"get_receipt_design", "signed in", "sync"},
    {"save_receipt_design", "O M", "sync"},
    {"get_receipt", "O M F", "sync"},
    {"verify_receipt", "O M F", "sync"},
    {"manual_check_in", "O M F", "sync"},
    {"qr_check_in", "O M F", "sync"},
    {"list_attendance", "O M F T", "sync"},
    {"count_attendance", "O M F T", "sync"},
    {"unknown_punches", "O M F", "sync"},
    {"gateway_overview", "O M F", "sync"},
    {"restart_gateway", "O M", "sync"},
    {"rename_device", "O M", "sync"},
    {"accept_device", "O M", "sync"},  // terminals count only once accepted
    {"dismiss_device", "O M", "sync"},
    {"enroll_fingerprint", "O M F", "sync"},
    {"link_device_user", "O M F", "sync"},
    {"remove_fingerprint", "O M", "sync"},
    {"list_device_commands", "O M F", "sync"},
    {"cancel_device_command", "O M F", "sync"},
    {"enroll_staff_fingerprint", "O M", "sync"},
    {"link_staff_device_user", "O M", "sync"},
    {"remove_staff_fingerprint", "O M", "sync"},
    {"staff_attendance_month", "O", "sync"},
    {"save_attendance_correction", "O", "sync"},
    {"delete_attendance_correction", "O", "sync"},
    {"list_salary_configs", "O", "sync"},
    {"save_salary_config", "O", "sync"},
    {"get_payroll_month_rules", "O", "sync"},
    {"save_payroll_month_rules", "O", "sync"},
    {"list_payroll_runs", "O", "sync"},
    {"get_payroll_run", "O", "sync"},
    {"create_payroll_run", "O", "sync"},
    {"recalculate_payroll_run", "O", "sync"},
    {"update_payslip", "O", "sync"},
    {"approve_payroll_run", "O", "sync"},
    {"mark_payroll_paid", "O", "sync"},
    {"void_payroll_run", "O", "sync"},
    {"get_settings", "signed in", "sync"},
    {"update_settings", "O M", "task"},
    {"get_opening_hours", "signed in", "sync"},
    {"save_opening_hours", "O M", "sync"},
    {"create_backup", "O M", "sync"},
    {"list_auto_backups", "O M", "sync"},
    {"restore_backup", "O", "task"},
    {"export_data", "O", "sync"},
    {"dashboard_summary", "O M F T", "sync"},
    {"list_audit_log", "O M", "sync"},
};

// Turns a spec's access rule into the label used in kExpectedTable. None, SignedIn and Own return
// fixed words. Roles falls through and joins one letter per role, in the order spec.roles lists
// them, so owner then manager gives "O M".
std::string roles_label(const CommandSpec& spec) {
  switch (spec.access) {
    case Access::None: return "none";
    case Access::SignedIn: return "signed in";
    case Access::Own: return "own";
    case Access::Roles: break;
  }
  // letters.at throws std::out_of_range for any role outside these four constants, so such a spec
  // fails the test with an exception rather than a string mismatch.
  static const std::map<std::string_view, std::string> letters = {
      {kOwner, "O"}, {kManager, "M"}, {kFrontDesk, "F"}, {kTrainer, "T"}};
  std::string label;
  // The separator is added only once label is non-empty, so the label never starts with a space.
  for (auto role : spec.roles) label += (label.empty() ? "" : " ") + letters.at(role);
  return label;
}

}  // namespace

// ASSERT_EQ on the sizes stops the test before the index loop, so it can never read past the end
// of either table.
TEST(CommandTable, MatchesTheProductTableRowByRow) {
  const auto& table = command_table();
  ASSERT_EQ(table.size(), std::size(kExpectedTable));
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& spec = table[i];
    const auto& row = kExpectedTable[i];
    EXPECT_EQ(spec.name, row.name);
    std::string roles = roles_label(spec);
    // The restore checks for itself: OWNER once the gym is set up.
    if (spec.name == "restore_backup") {
      EXPECT_EQ(roles, "own");
      // restore_backup is confirmed to use Own access, then its label is rewritten so the generic
      // comparison below treats it as an owner-only row.
      roles = "O";
    }
    EXPECT_EQ(roles, row.roles) << row.name;
    EXPECT_EQ(spec.mode == Mode::Task ? "task" : "sync", std::string(row.mode)) << row.name;
  }
  // An order-free check: the commands in task mode must be exactly these five, so moving any
  // command between sync and task is caught on its own.
  std::set<std::string_view> tasks;
  for (const auto& spec : table) {
    if (spec.mode == Mode::Task) tasks.insert(spec.name);
  }
  EXPECT_EQ(tasks, (std::set<std::string_view>{"complete_setup", "update_settings", "create_user", "update_user",
                                               "restore_backup"}));
}

// Lookup is case- and whitespace-sensitive. A capitalised name, a trailing space and the empty
// name are all unknown. The message embeds the name as given, which is why the trailing-space case
// shows two spaces before "not found".
TEST(Dispatch, UnknownNamesAreComparedExactly) {
  TestApp t;
  EXPECT_EQ(t.err("Get_member", {{"id", "x"}}), "Command Get_member not found");
  EXPECT_EQ(t.err("app_status "), "Command app_status  not found");
  EXPECT_EQ(t.err(""), "Command  not found");
}

TEST(Dispatch, ArgumentsAreReadBeforeAnySessionCheck) {
  struct Case {
    const char* command;
    json args;
    const char* expected;
  };
  // Each message names the failing key and the command, then the reader's reason. The cases cover
  // a missing key, null for a required string, wrong JSON kinds, a float, and a value one past the
  // largest i64 for an integer id. update_payslip reports bonusCents, the key it lacks.
  const Case cases[] = {
      {"get_member", json::object(),
       "invalid args `id` for command `get_member`: command get_member missing required key id"},
      {"get_member", {{"id", nullptr}},
       "invalid args `id` for command `get_member`: invalid type: null, expected a string"},
      {"get_member", {{"id", 7}}, "invalid args `id` for command `get_member`: invalid type: integer `7`, expected a string"},
      {"list_packages", {{"includeInactive", "yes"}},
       "invalid args `includeInactive` for command `list_packages`: invalid type: string \"yes\", expected a boolean"},
      {"list_packages", {{"includeInactive", 1}},
       "invalid args `includeInactive` for command `list_packages`: invalid type: integer `1`, expected a boolean"},
      {"cancel_device_command", {{"id", 1.5}},
       "invalid args `id` for command `cancel_device_command`: invalid type: floating point `1.5`, expected i64"},
      {"cancel_device_command", {{"id", 9223372036854775808ull}},
       "invalid args `id` for command `cancel_device_command`: invalid value: integer `9223372036854775808`, "
       "expected i64"},
      {"update_payslip", {{"id", "p"}, {"deductionCents", 0}},
       "invalid args `bonusCents` for command `update_payslip`: command update_payslip missing required key "
       "bonusCents"},
      // The first failing argument ends the reading.
      {"mark_payment_paid", {{"method", 3}},
       "invalid args `id` for command `mark_payment_paid`: command mark_payment_paid missing required key id"},
      {"mark_payment_paid", {{"id", "p"}, {"method", "CASH"}, {"reference", 5}},
       "invalid args `reference` for command `mark_payment_paid`: invalid type: integer `5`, expected a string"},
      {"remove_fingerprint", {{"memberId", "m"}, {"deleteFromDevice", nullptr}},
       "invalid args `deleteFromDevice` for command `remove_fingerprint`: invalid type: null, expected a boolean"},
      {"save_member", {{"input", "x"}},
       "invalid args `input` for command `save_member`: invalid type: string \"x\", expected struct MemberInput"},
  };
  // The same cases run twice on a fresh app, first with nobody signed in and then as OWNER.
  // Identical answers in both passes show that arguments fail before the session guard is ever
  // consulted.
  for (bool signed_in : {false, true}) {
    TestApp t;
    if (signed_in) t.sign_in_as("OWNER");
    for (const auto& c : cases) EXPECT_EQ(t.err(c.command, c.args), c.expected) << c.command;
  }
}

TEST(Dispatch, OptionalNullIsAbsentAndUnknownKeysAreIgnored) {
  TestApp t;
  // Nobody signed in: argument reading passed, the guard answers.
  EXPECT_EQ(t.err("list_packages", {{"includeInactive", nullptr}}), "Please sign in again.");
  // With no keys at all, list_members still gets past argument reading, so none of its arguments
  // is required.
  EXPECT_EQ(t.err("list_members", json::object()), "Please sign in again.");
  EXPECT_EQ(t.err("get_member", {{"id", "x"}, {"unknownKey", {1, 2}}}), "Please sign in again.");
  // A non-object argument value reads as an empty object.
  EXPECT_EQ(t.err("get_member", json::array()),
            "invalid args `id` for command `get_member`: command get_member missing required key id");
  // app_status takes a JSON null as its whole argument value and succeeds. A non-object reads as
  // empty, and the command needs no session.
  EXPECT_TRUE(t.call("app_status", nullptr).ok);
}

TEST(Dispatch, RolesAreComparedExactly) {
  TestApp t;
  const std::string owner_id = t.sign_in_as("OWNER");
  EXPECT_EQ(t.ok("restart_gateway"), nullptr);  // passed the guard
  // Roles must match the stored constants exactly. Lower-case owner and mixed-case Manager are
  // refused, and so are the real roles TRAINER and FRONT_DESK, which restart_gateway does not
  // allow. set_session replaces the stored user directly without a new sign-in.
  for (const char* role : {"owner", "Manager", "TRAINER", "FRONT_DESK"}) {
    set_session(t.state(), SessionUser{owner_id, "Ann", "ann", role});
    EXPECT_EQ(t.err("restart_gateway"), "You do not have permission to do this.") << role;
  }
  // Trainers may list members but not sell plans.
  set_session(t.state(), SessionUser{owner_id, "Ann", "ann", "TRAINER"});
  EXPECT_EQ(t.err("assign_package", {{"input", {{"memberId", "m"}, {"packageId", "p"}, {"payNow", true}}}}),
            "You do not have permission to do this.");
  // After sign-out the answer is the session message, not the permission one. The arguments given
  // are valid, so this shows the session check comes before the role check.
  t.sign_out();
  EXPECT_EQ(t.err("void_payroll_run", {{"id", "r"}, {"reason", "x"}}), "Please sign in again.");
}

TEST(Dispatch, TaskCommandsAnswerWhenTheirTaskEnds) {
  TestApp t;
  // Not signed in: the guard answers from the runtime's thread.
  EXPECT_EQ(t.err("create_user", {{"input", {{"fullName", "Nimal"}, {"role", "TRAINER"}}}}), "Please sign in again.");
  // Arguments are read on the task too, before the guard.
  EXPECT_EQ(t.err("create_user", {{"input", 5}}).rfind("invalid args `input` for command `create_user`: ", 0), 0u);
}

TEST(Dispatch, InvalidUtf8FromTheDatabaseIsReplacedNotThrown) {
  TestApp t;
  // The gym name is stored with two bytes that are not valid UTF-8, so app_status must read text
  // the database holds but cannot decode cleanly.
  t.seed_gym(std::string("Gym \xff\xfe name"));
  auto status = t.ok("app_status");
  // Each of the two bad bytes becomes its own U+FFFD replacement character, encoded EF BF BD, and
  // the text around them is kept.
  EXPECT_EQ(status["gymName"], "Gym \xEF\xBF\xBD\xEF\xBF\xBD name");
}

TEST(AppStatus, ReportsSetupUserGymAndVersion) {
  TestApp t;
  // dump() compares the whole object as one string, so key order and every null field are part of
  // the check. Before setup there is no user and no gym name.
  EXPECT_EQ(t.ok("app_status").dump(),
            R"({"setupComplete":false,"user":null,"gymName":null,"version":"1.0.0","databaseProblem":null,"backupWarning":null})");
  // After sign_in_as, setupComplete is true and the user object carries the id it returned.
  const auto id = t.sign_in_as("MANAGER");
  auto status = t.ok("app_status");
  EXPECT_EQ(status.dump(), R"({"setupComplete":true,"user":{"id":")" + id +
                               R"(","fullName":"Test manager","username":"manager","role":"MANAGER"},"gymName":"Iron Temple","version":"1.0.0","databaseProblem":null,"backupWarning":null})");
}

TEST(Session, LogoutNeedsNobodyAndClearsTheSlot) {
  TestApp t;
  // logout succeeds with nobody signed in and again when repeated; each call returns null.
  EXPECT_EQ(t.ok("logout"), nullptr);
  t.sign_in_as("OWNER");
  EXPECT_EQ(t.ok("logout"), nullptr);
  EXPECT_EQ(t.ok("logout"), nullptr);
  EXPECT_EQ(t.ok("app_status")["user"], nullptr);
  // get_settings needs a session, so this confirms logout emptied the session itself and not just
  // the user shown by app_status.
  EXPECT_EQ(t.err("get_settings"), "Please sign in again.");
}

TEST(Session, LoadingAMissingUserIsADatabaseError) {
  TestApp t;
  const auto id = t.add_user("TRAINER", "tina");
  auto conn = t.db();
  // The expected full name shows that add_user stores the username prefixed with "Test ".
  EXPECT_EQ(load_session_user(*conn, id), (SessionUser{id, "Test tina", "tina", "TRAINER"}));
  try {
    // A missing id throws AppError carrying the query's message instead of returning an empty
    // user; FAIL runs only if nothing was thrown.
    load_session_user(*conn, "missing");
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "Database error: Query returned no rows");
  }
}

TEST(GetSettings, NeedsASessionAndAGym) {
  TestApp t;
  EXPECT_EQ(t.err("get_settings"), "Please sign in again.");
  // Signed in before any gym exists.
  set_session(t.state(), SessionUser{"u", "U", "u", "OWNER"});
  EXPECT_EQ(t.err("get_settings"), "Database error: Query returned no rows");
}

TEST(GetSettings, AnswersTheGymAndFallsBackForMalformedSettings) {
  TestApp t;
  t.sign_in_as("TRAINER");
  auto settings = t.ok("get_settings");
  // With no overrides stored in app_meta, these are the answers: port 3000, window 2 minutes and
  // manual check-in allowed.
  EXPECT_EQ(settings.dump(),
            R"({"gymName":"Iron Temple","ownerName":"Owner","email":null,"phone":null,"address":null,)"
            R"("currency":"LKR","branchName":"Main branch","timezone":"Asia/Colombo","gatewayPort":3000,)"
            R"("duplicateWindowMinutes":2,"allowManualCheckin":true})");

  struct Case {
    const char* key;
    const char* stored;
    const char* field;
    json expected;
  };
  // Stored values are parsed strictly. A leading plus sign is accepted, but leading or trailing
  // spaces, words and out-of-range ports fall back to the default. "65536" and "-1" both give
  // 3000, while "0" is kept. The minutes value may be negative. For manual check-in, "0" reads as
  // false, but the word "false" falls back to true.
  const Case cases[] = {
      {"gateway_port", "abc", "gatewayPort", 3000},
      {"gateway_port", "+8081", "gatewayPort", 8081},
      {"gateway_port", " 8081", "gatewayPort", 3000},
      {"gateway_port", "65536", "gatewayPort", 3000},
      {"gateway_port", "-1", "gatewayPort", 3000},
      {"gateway_port", "0", "gatewayPort", 0},
      {"duplicate_scan_window_minutes", "-5", "duplicateWindowMinutes", -5},
      {"duplicate_scan_window_minutes", "+7", "duplicateWindowMinutes", 7},
      {"duplicate_scan_window_minutes", "5 ", "duplicateWindowMinutes", 2},
      {"allow_manual_checkin", "false", "allowManualCheckin", true},
      {"allow_manual_checkin", "0", "allowManualCheckin", false},
      {"allow_manual_checkin", " 0", "allowManualCheckin", true},
  };
  // Each case overwrites one key and is checked alone; a later case for the same key replaces the
  // earlier stored value. The braces end the connection's lifetime before the command runs.
  for (const auto& c : cases) {
    {
      auto conn = t.db();
      set_app_meta(*conn, c.key, c.stored);
    }
    EXPECT_EQ(t.ok("get_settings")[c.field], c.expected) << c.key << "=" << c.stored;
  }
  {
    auto conn = t.db();
    // Removing the three keys shows that a missing value gives the same defaults as a malformed
    // one.
    db::execute(*conn, "DELETE FROM app_meta WHERE key IN ('gateway_port', 'duplicate_scan_window_minutes', "
                       "'allow_manual_checkin')");
  }
  settings = t.ok("get_settings");
  EXPECT_EQ(settings["gatewayPort"], 3000);
  EXPECT_EQ(settings["duplicateWindowMinutes"], 2);
  EXPECT_EQ(settings["allowManualCheckin"], true);
}

TEST(StartupCommands, OnlyThePageStagesCanBeReported) {
  TestApp t;
  // DATABASE and GATEWAY are valid stages but are refused here. A lower-case name is no variant at
  // all, so it fails earlier, at argument reading, with the list of all five stages.
  EXPECT_EQ(t.err("startup_report", {{"stage", "DATABASE"}}), "This startup step is reported by the app itself.");
  EXPECT_EQ(t.err("startup_report", {{"stage", "GATEWAY"}}), "This startup step is reported by the app itself.");
  EXPECT_EQ(t.err("startup_report", {{"stage", "workspace"}}),
            "invalid args `stage` for command `startup_report`: unknown variant `workspace`, expected one of "
            "`DATABASE`, `BACKUP`, `GATEWAY`, `WORKSPACE`, `INTERFACE`");
  // Reporting WORKSPACE twice is accepted and counts once. With INTERFACE that makes two page
  // stages, and the status shows 4 of 5 done, so two other stages were already done when the app
  // started.
  EXPECT_EQ(t.ok("startup_report", {{"stage", "WORKSPACE"}}), nullptr);
  EXPECT_EQ(t.ok("startup_report", {{"stage", "WORKSPACE"}}), nullptr);
  EXPECT_EQ(t.ok("startup_report", {{"stage", "INTERFACE"}}), nullptr);
  auto status = t.ok("startup_status");
  EXPECT_EQ(status.dump(), R"({"done":4,"total":5,"label":"Starting fingerprint attendance…","finished":false})");
}

TEST(HeadlessDriver, AnswersOneLinePerRequestThroughTheDispatcher) {
  testing_support::TempDir dir;
  // run_driver starts the driver on the temp directory with these request lines as input and
  // returns its exit code, standard output and standard error.
  auto result = testing_support::run_driver(
      dir.path().string(), {R"({"cmd":"app_status","args":{}})", R"({"cmd":"Get_member","args":{}})",
                            R"({"cmd":"get_member","args":{}})", "not json", R"({"args":{}})"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  auto lines = result.out_lines();
  ASSERT_EQ(lines.size(), 5u) << result.out;
  EXPECT_EQ(lines[0], R"({"ok":{"setupComplete":false,"user":null,"gymName":null,"version":"1.0.0","databaseProblem":null,"backupWarning":null}})");
  EXPECT_EQ(lines[1], R"({"err":"Command Get_member not found"})");
  EXPECT_EQ(lines[2],
            R"({"err":"invalid args `id` for command `get_member`: command get_member missing required key id"})");
  // Text that isn't JSON and a request without cmd each get a Data error line, and the driver
  // keeps answering: five requests give five lines.
  EXPECT_EQ(lines[3].rfind(R"({"err":"Data error: )", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4].rfind(R"({"err":"Data error: )", 0), 0u) << lines[4];
  // The driver creates its database file in the given directory even though no command here writes
  // data.
  EXPECT_TRUE(std::filesystem::exists(dir / "ombrelin-offline.db"));
}

TEST(HeadlessDriver, DeepRepeatedOrOversizedRequestsAreRefusedAndTheDriverGoesOn) {
  // arrays(n) is n opening brackets followed by n closing ones, which makes n nested empty arrays.
  auto arrays = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  auto get_member_with_id = [](const std::string& id) { return R"({"cmd":"get_member","args":{"id":)" + id + "}}"; };
  // Each request is paired with its exact answer line. With 63 arrays the nesting reaches 65
  // levels, one past the limit, and 100000 levels get the same refusal. Duplicate keys are refused
  // both inside args and at the top level. The final ordinary request shows the driver still
  // answers after every refusal.
  const struct {
    std::string request;
    std::string answer;
  } cases[] = {
      {get_member_with_id(arrays(100'000)),
       R"({"err":"invalid args `id` for command `get_member`: nesting deeper than 64 levels"})"},
      // The request nests 64 levels with 62 arrays inside its arguments.
      {get_member_with_id(arrays(62)),
       R"({"err":"invalid args `id` for command `get_member`: invalid type: sequence, expected a string"})"},
      {get_member_with_id(arrays(63)),
       R"({"err":"invalid args `id` for command `get_member`: nesting deeper than 64 levels"})"},
      {R"({"cmd":"get_member","args":{"id":"a","id":"b"}})",
       R"({"err":"invalid args `id` for command `get_member`: duplicate field `id`"})"},
      {R"({"cmd":"app_status","cmd":"logout"})", R"({"err":"Data error: duplicate field `cmd`"})"},
      {R"({"cmd":"app_status","args":{"pad":")" + std::string(16 * 1024 * 1024, 'x') + R"("}})",
       R"({"err":"Data error: a request may be at most 16 MiB"})"},
      {R"({"cmd":"app_status"})", R"({"ok":{"setupComplete":false,"user":null,"gymName":null,"version":"1.0.0","databaseProblem":null,"backupWarning":null}})"},
  };
  std::vector<std::string> requests;
  for (const auto& c : cases) requests.push_back(c.request);
  testing_support::TempDir dir;
  auto result = testing_support::run_driver(dir.path().string(), requests);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  auto lines = result.out_lines();
  // On a count mismatch only the first 2000 characters of output are printed, which keeps the
  // failure message readable when output is large.
  ASSERT_EQ(lines.size(), std::size(cases)) << result.out.substr(0, 2000);
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], cases[i].answer) << "request " << i;
}

TEST(HeadlessDriver, StartUpFailuresGoToStandardError) {
  {
    testing_support::TempDir dir;
    {
      db::Connection newer((dir / "ombrelin-offline.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      // The database gets a user_version one above the schema this build knows, so the driver
      // finds data from a newer schema.
      newer.exec("PRAGMA user_version = " + std::to_string(db::kSchemaVersion + 1));
    }
    auto result = testing_support::run_driver(dir.path().string(), {R"({"cmd":"app_status"})"});
    EXPECT_NE(result.exit_code, 0);
    EXPECT_EQ(result.err,
              "error while running Ombrelin Zorivar: This data was created by a newer version of Ombrelin Zorivar. "
              "Install the latest update first.\n");
    // A startup failure writes one line to standard error, nothing to standard output, and ends
    // with a non-zero exit code.
    EXPECT_EQ(result.out, "");
    db::Connection check((dir / "ombrelin-offline.db").string(), SQLite::OPEN_READONLY);
    // Reopening read-only shows the refused database was left at the newer version and not
    // changed.
    EXPECT_EQ(db::schema_version(check), db::kSchemaVersion + 1);
  }
  {
    testing_support::TempDir dir;
    // A directory at the database path makes opening the database fail, and the driver reports
    // this as a Database error.
    std::filesystem::create_directory(dir / "ombrelin-offline.db");
    // No requests are sent, so the failure comes from startup alone.
    auto result = testing_support::run_driver(dir.path().string(), {});
    EXPECT_NE(result.exit_code, 0);
    EXPECT_EQ(result.err.rfind("error while running Ombrelin Zorivar: Database error: ", 0), 0u) << result.err;
  }
}
