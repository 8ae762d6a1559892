// The declared shapes the pages' types are printed from: every command is
// called for real on a gym with data in every list, and each answer, each
// argument sent and each event sent meanwhile must fit its declaration. A
// command on the read lane runs beside the writer, so it must not write,
// unless its table row says what it records.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <mutex>
#include <set>

#include "app/command_table.hpp"
#include "core/json_shape.hpp"
#include "support/gym_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"
#include "writing_calls.hpp"

using namespace ombrelin;
using nlohmann::json;
using nlohmann::ordered_json;
using testing_support::TestApp;

namespace {

// Returns the first mismatch message, or nullopt when the value fits. The three scalar kinds use
// fixed shapes; a Record uses the shape its own ArgSpec declares.
std::optional<std::string> argument_mismatch(const ArgSpec& arg, const json& value) {
  switch (arg.kind) {
    case ArgKind::Text: return shape::mismatch(shape::text(), value);
    case ArgKind::Integer: return shape::mismatch(shape::integer(), value);
    case ArgKind::Boolean: return shape::mismatch(shape::boolean(), value);
    case ArgKind::Record: return shape::mismatch(arg.shape(), value);
  }
  // Reached only for a kind outside the four handled enumerators.
  return "unknown kind";
}

// Notes every write the writer's connection prepares or makes while it
// lives: the authorizer sees each statement prepared meanwhile, even one
// that never runs, and the count of changed rows catches a write through a
// statement prepared before. A read may record its own audit row (the
// export): that one insert goes to the writer like any write (queued on its
// thread while something holds it), while its long read stays off the
// writer's lane, where it would hold up every call.
class WriteWatch {
 public:
  // Takes the change and audit-row baselines before installing the authorizer. SQLite calls the
  // authorizer at prepare time with this object as its user data.
  explicit WriteWatch(TestApp& t) : t_(t) {
    auto conn = t_.db();
    changes_before_ = sqlite3_total_changes64(conn->getHandle());
    audit_rows_before_ = audit_rows(*conn);
    sqlite3_set_authorizer(conn->getHandle(), &WriteWatch::authorize, this);
  }
  // Removes the authorizer, so no later prepare calls back into a destroyed watch.
  ~WriteWatch() {
    auto conn = t_.db();
    sqlite3_set_authorizer(conn->getHandle(), nullptr, nullptr);
  }
  // Copies are deleted because the authorizer holds this object's address.
  WriteWatch(const WriteWatch&) = delete;
  WriteWatch& operator=(const WriteWatch&) = delete;

  // What was written or made ready to write; empty when the connection only read.
  std::vector<std::string> writes() {
    auto conn = t_.db();
    std::lock_guard lock(mutex_);
    std::vector<std::string> found = writes_;
    const int64_t audit_rows_added = audit_rows(*conn) - audit_rows_before_;
    // Any change beyond the added audit rows counts as a write. For example, an export that adds 1
    // audit row and raises total changes by 1 passes, while one that also updates a row gives 2
    // against 1 and is reported.
    if (sqlite3_total_changes64(conn->getHandle()) - changes_before_ != audit_rows_added) found.push_back("rows changed");
    return found;
  }

 private:
  static int64_t audit_rows(ombrelin::db::Connection& conn) {
    return conn.execAndGet("SELECT COUNT(*) FROM audit_log").getInt64();
  }

  // Always returns SQLITE_OK, so nothing is refused; it only records. For SQLITE_INSERT, SQLite
  // passes the table name as the third argument.
  static int authorize(void* self, int action, const char* what, const char*, const char*, const char*) {
    static const std::set<int> writing = {
        SQLITE_INSERT, SQLITE_UPDATE, SQLITE_DELETE, SQLITE_ALTER_TABLE, SQLITE_REINDEX, SQLITE_ANALYZE,
        SQLITE_CREATE_INDEX, SQLITE_CREATE_TABLE, SQLITE_CREATE_TEMP_INDEX, SQLITE_CREATE_TEMP_TABLE,
        SQLITE_CREATE_TEMP_TRIGGER, SQLITE_CREATE_TEMP_VIEW, SQLITE_CREATE_TRIGGER, SQLITE_CREATE_VIEW,
        SQLITE_DROP_INDEX, SQLITE_DROP_TABLE, SQLITE_DROP_TEMP_INDEX, SQLITE_DROP_TEMP_TABLE,
        SQLITE_DROP_TEMP_TRIGGER, SQLITE_DROP_TEMP_VIEW, SQLITE_DROP_TRIGGER, SQLITE_DROP_VIEW};
    // An insert into audit_log is the one write exempted here; the changed-rows check above still
    // counts it.
    const bool audit_row = action == SQLITE_INSERT && what != nullptr && std::string_view(what) == "audit_log";
    if (writing.contains(action) && !audit_row) {
      auto* watch = static_cast<WriteWatch*>(self);
      // The authorizer runs on whichever thread prepares the statement, while writes() reads the
      // list from the test thread.
      std::lock_guard lock(watch->mutex_);
      watch->writes_.push_back("action " + std::to_string(action) + " on " + (what ? what : "?"));
    }
    return SQLITE_OK;
  }

  TestApp& t_;
  sqlite3_int64 changes_before_;
  int64_t audit_rows_before_;
  // Guards writes_ between the authorizer callback and writes().
  std::mutex mutex_;
  std::vector<std::string> writes_;
};

// Calls commands through the dispatcher and holds each answer and argument
// against the command's declaration.
class DeclaredLink {
 public:
  explicit DeclaredLink(TestApp& t) : t_(t) {}

  // Checks the arguments before the call and the answer after it. An unknown command is reported
  // and returns null without being dispatched.
  ordered_json call(const std::string& name, const json& args = json::object()) {
    const CommandSpec* spec = find_command(name);
    if (!spec) {
      ADD_FAILURE() << "no command " << name;
      return nullptr;
    }
    // Each sent key must be declared and must fit its kind. An undeclared key is reported but
    // still sent. Declared keys that are not sent are not checked here.
    for (const auto& [key, value] : args.items()) {
      const auto arg = std::find_if(spec->args.begin(), spec->args.end(), [&](const ArgSpec& a) { return a.key == key; });
      if (arg == spec->args.end()) {
        ADD_FAILURE() << name << ": argument " << key << " is not declared";
        continue;
      }
      if (auto bad = argument_mismatch(*arg, value)) ADD_FAILURE() << name << " argument " << key << ": " << *bad;
    }
    // The watch exists only for read-lane commands and is created before the call, so its
    // baselines come before anything the command does.
    std::optional<WriteWatch> watch;
    if (spec->lane == Lane::Readers) watch.emplace(t_);
    ordered_json result = t_.ok(name, args);
    // What a read records now and then (a missing card code or signing key)
    // is said in its table row and goes through the writer.
    if (watch && spec->lane_reason.empty()) {
      // A read-lane command whose table row gives no lane_reason must record nothing at all.
      for (const auto& write : watch->writes()) ADD_FAILURE() << name << " runs on the read lane but wrote: " << write;
    }
    if (auto bad = shape::mismatch(spec->result(), result)) ADD_FAILURE() << name << " answered " << *bad;
    // Records the name for the test's final check that every command was called.
    called_.insert(name);
    return result;
  }

  // A list that must hold rows, so its rows' shape is checked too.
  ordered_json rows(const std::string& name, const json& args = json::object()) {
    ordered_json result = call(name, args);
    // An empty answer would leave every row shape unchecked, so it counts as a failure.
    EXPECT_FALSE(result.empty()) << name << " answered no rows, so their shape went unchecked";
    return result;
  }

  const std::set<std::string>& called() const { return called_; }

 private:
  TestApp& t_;
  std::set<std::string> called_;
};

// One complete config for the salary commands, so that the payroll run later has someone to pay.
json salary_config() {
  return {{"payType", "MONTHLY"}, {"rateCents", 5'000'000}, {"workingDays", 26}, {"prorate", true},
          {"standardMinutes", 480}, {"overtimeRateCents", 0}, {"allowanceCents", 0}, {"deductionCents", 0},
          {"bonusType", "NONE"}, {"bonusRate", 0}, {"targetAttendanceDays", 20}};
}

}  // namespace

TEST(DeclaredLink, EveryCommandAnswersAndEveryEventCarriesItsDeclaredShape) {
  TestApp t;
  DeclaredLink link(t);
  testing_support::use_loopback_gateway(t);
  // The port is chosen before setup so the setup input can carry it, and the later gateway status
  // check compares against it.
  const uint16_t port = testing_support::free_loopback_port();

  // Before and through the first run.
  link.call("app_status");
  link.call("startup_status");
  const json monthly = {{"name", "Monthly"}, {"price", 5000}, {"durationValue", 1}, {"durationUnit", "MONTHS"}};
  link.call("complete_setup", {{"input", writing_calls::setup_input(port, json::array({monthly}))}});
  link.call("startup_report", {{"stage", "WORKSPACE"}});
  link.call("app_status");
  // Every command after this one runs as the signed-in owner.
  link.call("local_email_login", {{"email", "owner@gym.lk"}, {"password", "owner-pass"}});

  // Staff.
  const std::string coach = link.call("create_user", {{"input", {{"fullName", "Nadee Silva"},
                                                                 {"username", "nadee"},
                                                                 {"email", "nadee@gym.lk"},
                                                                 {"role", "TRAINER"},
                                                                 {"password", "coach-pass"}}}});
  // Uses the id that create_user answered with.
  link.call("update_user", {{"input", {{"id", coach}, {"phone", "+94770000001"}}}});
  link.rows("list_users");

  // Members, plans and payments.
  const std::string plan = link.call("save_package", {{"input", {{"name", "Quarter"},
                                                                 {"description", "Three months"},
                                                                 {"price", 12000.5},
                                                                 {"durationValue", 3},
                                                                 {"durationUnit", "MONTHS"}}}});
  link.rows("list_packages", {{"includeInactive", true}});
  const std::string amal = link.call("save_member", {{"input", {{"fullName", "Amal Fernando"}, {"phone", "0771112222"}}}});
  const std::string bina = link.call("save_member", {{"input", {{"fullName", "Bina Perera"}}}});
  link.call("set_member_status", {{"id", bina}, {"status", "ACTIVE"}});
  link.call("set_member_photo", {{"id", bina}, {"photo", "data:image/png;base64,iVBORw0KGgo="}});
  // The card code it returns is what qr_check_in scans below.
  const std::string card = link.call("reissue_member_card", {{"id", bina}});
  // The sale's subscriptionId is kept for cancel_subscription later.
  const auto sale = link.call("assign_package", {{"input", {{"memberId", amal}, {"packageId", plan}, {"payNow", true}, {"method", "CASH"}}}});
  link.call("assign_package", {{"input", {{"memberId", bina}, {"packageId", plan}, {"payNow", false}}}});
  const std::string charge = link.call("add_charge", {{"input", {{"memberId", amal},
                                                                 {"description", "Towel"},
                                                                 {"amount", 250},
                                                                 {"payNow", false},
                                                                 {"notes", "blue"}}}});
  // The receipt number is checked by verify_receipt, next to an unknown code that checks the
  // not-found answer's shape.
  const std::string receipt_no = link.call("mark_payment_paid", {{"id", charge}, {"method", "CARD"}, {"reference", "R-1"}});
  const std::string extra = link.call("add_charge", {{"input", {{"memberId", amal}, {"description", "Water"}, {"amount", 100}, {"payNow", false}}}});
  link.call("void_payment", {{"id", extra}, {"reason", "Entered twice"}});
  link.rows("list_payments");
  link.call("get_receipt", {{"paymentId", charge}});
  link.call("verify_receipt", {{"code", receipt_no}});
  link.call("verify_receipt", {{"code", "R-NOPE"}});
  const auto design = link.call("get_receipt_design");
  // The ordered_json answer is dumped and parsed to turn it into json arguments, so the saved
  // design is exactly the one read.
  link.call("save_receipt_design", {{"design", json::parse(design.dump())}});

  // The desk.
  link.call("manual_check_in", {{"memberId", amal}});
  link.call("qr_check_in", {{"code", card}});
  link.rows("list_attendance");
  link.call("count_attendance");
  link.rows("list_members");
  const auto profile = link.call("get_member", {{"id", amal}});
  // These profile lists must hold entries so their element shapes are checked.
  EXPECT_FALSE(profile["subscriptions"].empty());
  EXPECT_FALSE(profile["payments"].empty());
  EXPECT_FALSE(profile["attendance"].empty());
  link.call("cancel_subscription", {{"id", sale["subscriptionId"]}, {"reason", "Moved away"}});

  // Terminals: one shakes hands, is accepted, takes an enrolment and reports
  // it, and sends a punch nobody is linked to; a stray one is dismissed.
  link.call("restart_gateway");
  // Waits until the gateway is running on the chosen port before a terminal connects.
  ASSERT_TRUE(testing_support::wait_until([&] {
    const auto status = testing_support::gateway_status(t);
    return status.state == "RUNNING" && status.port == port;
  })) << testing_support::gateway_status(t).message;
  testing_support::TerminalSimulator terminal(port, "SIM1");
  // The restart answers at once; the new listener follows.
  ASSERT_TRUE(testing_support::wait_until([&] { return terminal.handshake().status == 200; }));
  // The device row exists only after the handshake, so its id is looked up by serial here.
  const std::string device = testing_support::device_id(t, "SIM1");
  link.call("accept_device", {{"id", device}, {"address", "127.0.0.1"}});
  // A temporary simulator shakes hands once, so a second device exists to be dismissed.
  testing_support::TerminalSimulator(port, "STRAY1").handshake();
  link.call("dismiss_device", {{"id", testing_support::device_id(t, "STRAY1")}});
  link.call("rename_device", {{"id", device}, {"name", "Front door"}});
  link.call("enroll_fingerprint", {{"memberId", amal}});
  // Polls at most four times. Each body starting "C:" carries a command id that runs up to the
  // next colon and is reported back with Return=0. The loop stops at the first body that is not a
  // command.
  for (int i = 0; i < 4; ++i) {
    const std::string sent = terminal.poll().body;
    if (sent.rfind("C:", 0) != 0) break;
    const std::string id = sent.substr(2, sent.find(':', 2) - 2);
    terminal.report("ID=" + id + "&Return=0&CMD=X\n");
  }
  // Device user 909 is linked to nobody, so unknown_punches has a row until link_device_user ties
  // it to Bina.
  terminal.punch("909", "2024-03-05 07:45:00");
  terminal.upload();
  link.rows("unknown_punches");
  link.call("link_device_user", {{"memberId", bina}, {"deviceUserId", "909"}});
  link.call("remove_fingerprint", {{"memberId", amal}, {"deleteFromDevice", false}});
  link.call("enroll_staff_fingerprint", {{"userId", coach}, {"deviceSerial", "SIM1"}});
  const auto queued = link.rows("list_device_commands");
  // Cancels the first queued command listed.
  link.call("cancel_device_command", {{"id", queued.at(0)["id"]}});
  link.call("link_staff_device_user", {{"userId", coach}, {"deviceUserId", "31"}});
  link.call("remove_staff_fingerprint", {{"userId", coach}, {"deleteFromDevice", true}});
  link.call("gateway_overview");

  // Payroll.
  link.call("save_salary_config", {{"userId", coach}, {"config", salary_config()}});
  link.rows("list_salary_configs");
  link.call("save_attendance_correction", {{"input", {{"userId", coach},
                                                      {"workDate", "2024-05-06"},
                                                      {"firstIn", "08:00"},
                                                      {"lastOut", "16:30"},
                                                      {"reason", "Forgot to scan"}}}});
  const auto month = link.rows("staff_attendance_month", {{"month", "2024-05"}});
  std::string correction;
  // Keeps the first day of the last person whose days are not empty. If nobody has any days, the
  // id stays empty.
  for (const auto& person : month) {
    if (!person["days"].empty()) correction = person["days"][0]["id"];
  }
  link.call("delete_attendance_correction", {{"id", correction}});
  link.call("get_payroll_month_rules", {{"period", "2024-05"}});
  link.call("save_payroll_month_rules", {{"period", "2024-05"}, {"enableBonuses", true}, {"bonusMultiplier", 2}});
  const auto run = link.call("create_payroll_run", {{"period", "2024-05"}});
  const std::string run_id = run["run"]["id"];
  link.rows("list_payroll_runs");
  link.call("get_payroll_run", {{"id", run_id}});
  // The recalculated run must hold payslips so that update_payslip has one to edit.
  const auto again = link.call("recalculate_payroll_run", {{"id", run_id}});
  ASSERT_FALSE(again["payslips"].empty());
  link.call("update_payslip", {{"id", again["payslips"][0]["id"]}, {"bonusCents", 1000}, {"deductionCents", 500}, {"notes", "Top"}});
  link.call("approve_payroll_run", {{"id", run_id}});
  link.call("mark_payroll_paid", {{"id", run_id}, {"method", "BANK_TRANSFER"}});
  // A second run for another month is made only so that void_payroll_run is covered.
  const auto other = link.call("create_payroll_run", {{"period", "2024-04"}});
  link.call("void_payroll_run", {{"id", other["run"]["id"]}, {"reason", "Wrong month"}});

  // Settings, the dashboard and the records.
  const auto settings = link.call("get_settings");
  // The settings and opening hours are saved back unchanged, after the same dump-and-parse
  // conversion as the receipt design.
  link.call("update_settings", {{"input", json::parse(settings.dump())}});
  const auto hours = link.call("get_opening_hours");
  link.call("save_opening_hours", {{"days", json::parse(hours.dump())}});
  link.call("dashboard_summary");
  link.rows("list_audit_log", {{"limit", 50}});
  testing_support::TempDir files;
  const auto backup = files.path() / "link-check.db";
  link.call("create_backup", {{"path", backup.string()}});
  link.call("list_auto_backups");
  link.call("export_data", {{"path", (files.path() / "link-check.zip").string()}});
  // The restore reads the backup made just above and needs the owner's password.
  link.call("restore_backup", {{"path", backup.string()}, {"ownerPassword", "owner-pass"}});
  // Logout comes last because the calls before it need the session.
  link.call("logout");

  std::set<std::string> everything;
  for (const auto& spec : command_table()) everything.insert(std::string(spec.name));
  // Set equality means every command in the table was called at least once.
  EXPECT_EQ(link.called(), everything);

  std::set<std::string> seen;
  // Every event sent during the run must be declared and must fit its payload shape.
  for (const auto& event : t.shell().events()) {
    const auto spec = std::find_if(event_table().begin(), event_table().end(),
                                   [&](const EventSpec& e) { return e.name == event.name; });
    if (spec == event_table().end()) {
      ADD_FAILURE() << "event " << event.name << " is not declared";
      continue;
    }
    if (auto bad = shape::mismatch(spec->payload(), event.payload)) ADD_FAILURE() << event.name << ": " << *bad;
    seen.insert(event.name);
  }
  for (const auto& spec : event_table()) {
    // Only the splash hears of start-up, and no command sends it; the shell
    // alone sends the reload.
    if (spec.name == kStartupProgressEvent || spec.name == kEventsReloadEvent) continue;
    // Each declared event must have been seen at least once, apart from the two skipped above.
    EXPECT_TRUE(seen.contains(std::string(spec.name))) << spec.name;
  }
}

TEST(DeclaredShapes, HoldAValueToEveryDeclaredKeyAndNoOther) {
  using namespace shape;
  // "note" is optional, "due" may be null, and "state" allows only A or B.
  const Shape row = record("Row", {{"id", text()}, {"due", nullable(number())}, opt("note", text()),
                                   {"state", one_of({"A", "B"})}, {"tags", array_of(integer())}, {"counts", map_of(integer())}});
  const struct {
    const char* value;
    std::optional<std::string> fault;
  } cases[] = {
      {R"({"id":"x","due":null,"state":"A","tags":[1],"counts":{"a":1}})", std::nullopt},
      {R"({"id":"x","due":1.5,"note":"n","state":"B","tags":[],"counts":{}})", std::nullopt},
      {R"({"due":null,"state":"A","tags":[],"counts":{}})", "id: missing"},
      {R"({"id":"x","due":null,"state":"C","tags":[],"counts":{}})", "state: expected one of A | B, got \"C\""},
      {R"({"id":"x","due":null,"state":"A","tags":[1,"2"],"counts":{}})", "tags[1]: expected integer, got \"2\""},
      {R"({"id":"x","due":null,"state":"A","tags":[1.5],"counts":{}})", "tags[0]: expected integer, got 1.5"},
      {R"({"id":"x","due":"1","state":"A","tags":[],"counts":{}})", "due: expected number or null, got \"1\""},
      {R"({"id":"x","due":null,"state":"A","tags":[],"counts":{"a":true}})", "counts.a: expected integer, got true"},
      {R"({"id":"x","due":null,"state":"A","tags":[],"counts":{},"extra":1})", "extra: not declared"},
      {R"([])", "value: expected Row, got []"},
  };
  // A fitting value gives nullopt. Otherwise the message names the path to the fault: an index as
  // tags[1], a map key as counts.a, and "value" for the root.
  for (const auto& c : cases) EXPECT_EQ(mismatch(row, json::parse(c.value)), c.fault) << c.value;
}
