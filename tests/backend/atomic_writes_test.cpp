// A command that writes more than one row writes them all or none: a write
// that fails after the first rows (the way a full disk or a crash half-way
// would) leaves the whole database as it was before the call.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/gym.hpp"
#include "core/clock.hpp"
#include "db/sql.hpp"
#include "support/test_app.hpp"
#include "writing_calls.hpp"

namespace db = ombrelin::db;
using nlohmann::json;
using testing_support::TestApp;
using namespace writing_calls;

namespace {

// The message a command gives back when the injected trigger aborts its write; most cases expect
// it.
constexpr const char* kInjected = "Database error: injected failure";

// Every row of every table, as text; tables compare as multisets of rows.
using Snapshot = std::map<std::string, std::multiset<std::string>>;

// Reads the table names first and finishes that statement before reading each table. Each row
// becomes its columns' text with the unit separator 0x1f after every column and NULL written as
// "<null>". The multiset keeps the count of repeated rows and ignores their order.
Snapshot snapshot(db::Connection& conn) {
  std::vector<std::string> tables;
  {
    auto rows = db::statement(conn, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    while (rows.executeStep()) tables.push_back(db::text(rows, 0));
  }
  Snapshot result;
  for (const auto& table : tables) {
    auto rows = db::statement(conn, "SELECT * FROM \"" + table + "\"");
    auto& kept = result[table];
    while (rows.executeStep()) {
      std::string row;
      for (int i = 0; i < rows.getColumnCount(); ++i) {
        const auto column = rows.getColumn(i);
        row += column.isNull() ? std::string("<null>") : column.getString();
        row += '\x1f';
      }
      kept.insert(row);
    }
  }
  return result;
}

// Lists the tables whose rows differ and the tables that are new in after; a table present only in
// before is not listed.
std::vector<std::string> changed_tables(const Snapshot& before, const Snapshot& after) {
  std::vector<std::string> changed;
  for (const auto& [table, rows] : after) {
    auto found = before.find(table);
    if (found == before.end() || found->second != rows) changed.push_back(table);
  }
  return changed;
}

// One command to try. prepare creates the rows the call needs and returns the call, failing_write
// is pasted into a temporary trigger after BEFORE, and answer is the error the command must give.
struct Case {
  const char* name;
  std::function<Call(TestApp&)> prepare;
  // The write that fails: the trigger event and table.
  const char* failing_write = "INSERT ON audit_log";
  const char* answer = kInjected;
};

// Built once on first use and shared by both tests, so each case runs once with the failure and
// once without it.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"a new member", [](TestApp&) { return Call{"save_member", {{"input", {{"fullName", "Nimal"}}}}}; }},
      {"a new member whose card code cannot be stored",
       [](TestApp&) { return Call{"save_member", {{"input", {{"fullName", "Nimal"}}}}}; },
       "UPDATE OF card_code ON members", "Could not create a card code. Try again."},
      {"an edited member",
       [](TestApp& t) {
         return Call{"save_member", {{"input", {{"id", member(t)}, {"fullName", "Nimal Silva"}}}}};
       }},
      {"a member's status",
       [](TestApp& t) { return Call{"set_member_status", {{"id", member(t)}, {"status", "SUSPENDED"}}}; }},
      {"a member's photo",
       [](TestApp& t) {
         return Call{"set_member_photo", {{"id", member(t)}, {"photo", "data:image/png;base64,iVBORw0KGgo="}}};
       }},
      {"a reissued card", [](TestApp& t) { return Call{"reissue_member_card", {{"id", member(t)}}}; }},
      {"a new package",
       [](TestApp&) {
         return Call{"save_package",
                     {{"input", {{"name", "Weekly"}, {"price", 900}, {"durationValue", 7}, {"durationUnit", "DAYS"}}}}};
       }},
      {"an edited package",
       [](TestApp& t) {
         return Call{"save_package", {{"input",
                                       {{"id", package(t)},
                                        {"name", "Monthly plus"},
                                        {"price", 5500},
                                        {"durationValue", 1},
                                        {"durationUnit", "MONTHS"}}}}};
       }},
      {"a charge paid at once with its receipt number",
       [](TestApp& t) {
         return Call{"add_charge", {{"input",
                                     {{"memberId", member(t)},
                                      {"description", "Registration"},
                                      {"amount", 1500},
                                      {"payNow", true},
                                      {"method", "CASH"}}}}};
       }},
      {"a payment taken with its receipt number",
       [](TestApp& t) {
         return Call{"mark_payment_paid", {{"id", pending_charge(t, member(t))}, {"method", "CARD"}}};
       }},
      {"a voided payment",
       [](TestApp& t) {
         return Call{"void_payment", {{"id", pending_charge(t, member(t))}, {"reason", "Entered twice"}}};
       }},
      {"a plan sold and paid",
       [](TestApp& t) {
         const std::string plan = package(t);
         return Call{"assign_package",
                     {{"input", {{"memberId", member(t)}, {"packageId", plan}, {"payNow", true}, {"method", "CASH"}}}}};
       }},
      {"the receipt design",
       [](TestApp& t) { return Call{"save_receipt_design", {{"design", t.ok("get_receipt_design")}}}; }},
      {"a check-in at the desk", [](TestApp& t) { return Call{"manual_check_in", {{"memberId", member(t)}}}; }},
      {"a check-in with the member card",
       [](TestApp& t) {
         const std::string id = member(t);
         return Call{"qr_check_in", {{"code", t.ok("get_member", {{"id", id}})["cardCode"]}}};
       }},
      {"a staff day correction",
       [](TestApp& t) { return Call{"save_attendance_correction", correction(staff(t))}; }},
      {"a removed staff day correction",
       [](TestApp& t) {
         // Saves one correction first, so the single-row query below finds the id of the row to
         // delete.
         t.ok("save_attendance_correction", correction(staff(t)));
         auto conn = t.db();
         return Call{"delete_attendance_correction",
                     {{"id", db::text(db::query_row(*conn, "SELECT id FROM staff_attendance_corrections"), 0)}}};
       }},
      {"a salary",
       [](TestApp& t) {
         return Call{"save_salary_config",
                     {{"userId", staff(t)}, {"config", payroll_fixture::monthly_config(4'000'000)}}};
       }},
      {"a month's payroll rules",
       [](TestApp&) {
         return Call{"save_payroll_month_rules",
                     {{"period", "2024-05"}, {"enableBonuses", true}, {"bonusMultiplier", 150}}};
       }},
      {"a payslip adjustment with the run total",
       [](TestApp& t) {
         // The draft run supplies the payslips, and only the first one is edited.
         const json run = draft_run(t);
         return Call{"update_payslip",
                     {{"id", run["payslips"][0]["id"]}, {"bonusCents", 5'000}, {"deductionCents", 1'000}}};
       }},
      {"an approved pay run",
       [](TestApp& t) { return Call{"approve_payroll_run", {{"id", draft_run(t)["run"]["id"]}}}; }},
      {"a pay run marked paid",
       [](TestApp& t) {
         const json id = draft_run(t)["run"]["id"];
         t.ok("approve_payroll_run", {{"id", id}});
         return Call{"mark_payroll_paid", {{"id", id}, {"method", "BANK_TRANSFER"}}};
       }},
      {"a voided pay run",
       [](TestApp& t) {
         return Call{"void_payroll_run", {{"id", draft_run(t)["run"]["id"]}, {"reason", "Wrong month"}}};
       }},
      {"a new staff account",
       [](TestApp&) {
         return Call{"create_user", {{"input",
                                      {{"fullName", "Dilani Desk"},
                                       {"email", "dilani@gym.lk"},
                                       {"role", "FRONT_DESK"},
                                       {"password", "desk-pass"}}}}};
       }},
      {"a staff role", [](TestApp& t) {
         return Call{"update_user", {{"input", {{"id", staff(t)}, {"role", "FRONT_DESK"}}}}};
       }},
      {"a staff status", [](TestApp& t) {
         return Call{"update_user", {{"input", {{"id", staff(t)}, {"status", "SUSPENDED"}}}}};
       }},
      {"a staff password reset", [](TestApp& t) {
         return Call{"update_user", {{"input", {{"id", staff(t)}, {"newPassword", "fresh-pass"}}}}};
       }},
      {"a sign-in",
       [](TestApp& t) {
         // Creates the staff account whose credentials are used below, then signs the owner out so
         // the call is a fresh sign-in.
         staff(t);
         t.sign_out();
         return Call{"local_email_login", {{"email", "tara@gym.lk"}, {"password", "tara-pass"}}};
       }},
      {"a renamed fingerprint machine",
       [](TestApp& t) {
         // Inserts a device row directly for the current tenant and branch, so there is something
         // to rename.
         auto conn = t.db();
         const auto gym = ombrelin::current_tenant_branch(*conn);
         db::execute(*conn,
                     "INSERT INTO devices(id, tenant_id, branch_id, serial_number, name, created_at, updated_at) "
                     "VALUES ('d1', ?1, ?2, 'GOOD1', 'Fingerprint machine 1', ?3, ?3)",
                     gym.tenant_id, gym.branch_id, ombrelin::now_timestamp());
         return Call{"rename_device", {{"id", "d1"}, {"name", "Front door"}}};
       }},
  };
  return all;
}

}  // namespace

// Each case gets its own TestApp, so rows from one case cannot reach the next.
TEST(AtomicWrites, AFailedLaterWriteLeavesTheWholeDatabaseAsItWas) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    TestApp t;
    t.sign_in_as("OWNER");
    // prepare runs before the trigger exists, so its own writes succeed and become part of the
    // starting state.
    const Call call = c.prepare(t);
    Snapshot before;
    {
      auto conn = t.db();
      before = snapshot(*conn);
      // The snapshot is taken before the trigger exists, so any row the command wrote before the
      // aborted one must be rolled back for the test to pass. The inner block releases the
      // connection before the command runs.
      conn->exec(std::string("CREATE TEMP TRIGGER injected_failure BEFORE ") + c.failing_write +
                 " BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
    }
    // The command must report the trigger's failure, or its own message in the card-code case.
    EXPECT_EQ(t.err(call.command, call.args), c.answer);
    auto conn = t.db();
    // Comparing against an empty list makes a failure name the tables that kept a change.
    EXPECT_EQ(changed_tables(before, snapshot(*conn)), std::vector<std::string>{});
  }
}

TEST(AtomicWrites, TheSameCallsSucceedWithoutTheFailure) {
  // The table above only proves something when each call would write.
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    TestApp t;
    t.sign_in_as("OWNER");
    const Call call = c.prepare(t);
    Snapshot before;
    {
      auto conn = t.db();
      before = snapshot(*conn);
    }
    // t.ok requires the call to succeed here, and a case whose call changes no table fails the
    // check below.
    t.ok(call.command, call.args);
    auto conn = t.db();
    EXPECT_FALSE(changed_tables(before, snapshot(*conn)).empty());
  }
}
