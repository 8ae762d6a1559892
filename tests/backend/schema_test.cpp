// The database file: opening, migrations through every schema version, the
// data moves of the later versions, and the constraints the schema enforces.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "db/database.hpp"
#include "db/meta.hpp"
#include "db/schema_scripts.hpp"
#include "support/temp_dir.hpp"

using namespace ombrelin;
using testing_support::TempDir;

namespace {

// Every test names the database file the same way, so a second open_at on the same directory
// reopens the file an earlier block wrote, as the failing-script test relies on.
std::unique_ptr<db::Connection> open_at(const TempDir& dir) { return db::open_database(dir / "ombrelin-offline.db"); }

// Applies scripts 1..version by hand, as an older program would have left it.
void build_version(db::Connection& conn, int version) {
  // Each script runs and is then recorded in user_version before the next one, so the file ends
  // exactly as version N would leave it; a version of zero or less runs nothing, and a script that
  // throws leaves user_version at the previous number.
  for (int v = 1; v <= version; ++v) {
    conn.exec(std::string(db::migration_script(v)));
    conn.exec("PRAGMA user_version = " + std::to_string(v));
  }
}

// The step's result is not checked, so this suits only queries that always yield one row, such as
// count(*) or total_changes(); column 0 is read as a 64-bit integer.
int64_t count(db::Connection& conn, const std::string& sql) {
  db::Statement s(conn, sql);
  s.executeStep();
  return s.getColumn(0).getInt64();
}

// Names starting with sqlite_ are excluded, which keeps internal tables such as sqlite_stat1 out
// of the lists compared below; ORDER BY name makes those comparisons independent of creation
// order.
std::vector<std::string> table_names(db::Connection& conn) {
  std::vector<std::string> names;
  db::Statement s(conn, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
  while (s.executeStep()) names.push_back(s.getColumn(0).getString());
  return names;
}

std::vector<std::string> columns(db::Connection& conn, const std::string& table) {
  std::vector<std::string> names;
  db::Statement s(conn, "SELECT name FROM pragma_table_info(?1)");
  s.bind(1, table);
  while (s.executeStep()) names.push_back(s.getColumn(0).getString());
  return names;
}

// Creates tenant t1, branch b1 and user u1 (username ann, role OWNER); the rows each test inserts
// afterwards name these ids, so this must run before them for the foreign keys to resolve.
void seed_gym_rows(db::Connection& conn) {
  conn.exec(
      "INSERT INTO tenant(id, name, created_at, updated_at) VALUES ('t1', 'Gym', 'x', 'x');"
      "INSERT INTO branch(id, tenant_id, name, timezone, created_at, updated_at) "
      "VALUES ('b1', 't1', 'Main', 'UTC', 'x', 'x');"
      "INSERT INTO users(id, tenant_id, full_name, username, role, password_hash, created_at, updated_at) "
      "VALUES ('u1', 't1', 'Ann', 'ann', 'OWNER', 'h', 'x', 'x');");
}

}  // namespace

// A fresh file is migrated all the way to kSchemaVersion; the expected names are alphabetical
// because table_names sorts, and they total 21.
TEST(Migrations, NewFileReachesVersionFourWithAllTables) {
  TempDir dir;
  auto conn = open_at(dir);
  db::run_migrations(*conn);
  EXPECT_EQ(db::schema_version(*conn), db::kSchemaVersion);
  const std::vector<std::string> expected = {
      "app_meta",           "attendance",         "audit_log",         "biometric_mappings",
      "branch",             "device_commands",    "device_events",     "devices",
      "member_subscriptions", "members",          "membership_packages", "payments",
      "payroll_month_configs", "payroll_runs",    "payslips",          "salary_configs",
      "staff_attendance",   "staff_attendance_corrections", "staff_device_users", "tenant",
      "users"};
  EXPECT_EQ(table_names(*conn), expected);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM pragma_foreign_key_check"), 0);
  db::Statement mode(*conn, "PRAGMA journal_mode");
  mode.executeStep();
  EXPECT_EQ(mode.getColumn(0).getString(), "wal");
}

// Checks that the columns added by later scripts sit at the end of their tables, and that
// payroll_runs has approved_at and voided_at where the version-2 table had finalized_at.
TEST(Migrations, FinalShapesEndWithTheColumnsLaterVersionsAdded) {
  TempDir dir;
  auto conn = open_at(dir);
  db::run_migrations(*conn);
  auto members = columns(*conn, "members");
  EXPECT_EQ(std::vector<std::string>(members.end() - 3, members.end()),
            (std::vector<std::string>{"updated_at", "photo", "card_code"}));
  EXPECT_EQ(columns(*conn, "device_commands").back(), "user_id");
  auto salary = columns(*conn, "salary_configs");
  EXPECT_EQ(std::vector<std::string>(salary.end() - 3, salary.end()),
            (std::vector<std::string>{"bonus_type", "bonus_rate", "target_attendance_days"}));
  EXPECT_EQ(columns(*conn, "payroll_runs"),
            (std::vector<std::string>{"id", "tenant_id", "branch_id", "period", "status", "currency",
                                      "total_net_cents", "paid_method", "paid_at", "void_reason", "created_by",
                                      "created_at", "updated_at", "approved_at", "voided_at"}));
  // The payslips' reference follows the renamed runs table.
  db::Statement fk(*conn, "SELECT \"table\" FROM pragma_foreign_key_list('payslips') WHERE \"from\" = 'run_id'");
  ASSERT_TRUE(fk.executeStep());
  EXPECT_EQ(fk.getColumn(0).getString(), "payroll_runs");
  // Each index must appear exactly once in sqlite_master; streaming the name into the failure
  // names which one is missing.
  for (const char* index : {"idx_payroll_runs_period", "idx_attendance_scanned", "idx_attendance_member",
                            "idx_members_card_code", "idx_staff_corrections_date", "idx_audit_created"}) {
    EXPECT_EQ(count(*conn, std::string("SELECT count(*) FROM sqlite_master WHERE type='index' AND name='") +
                               index + "'"),
              1)
        << index;
  }
}

// total_changes() counts the rows this connection has inserted, updated or deleted, so an
// unchanged count shows that the second run wrote no rows.
TEST(Migrations, CurrentFileIsLeftAlone) {
  TempDir dir;
  auto conn = open_at(dir);
  db::run_migrations(*conn);
  const int64_t changes_before = count(*conn, "SELECT total_changes()");
  db::run_migrations(*conn);
  EXPECT_EQ(count(*conn, "SELECT total_changes()"), changes_before);
  EXPECT_EQ(db::schema_version(*conn), db::kSchemaVersion);
}

// With user_version at -3, run_migrations neither throws nor applies script 1: the version stays
// -3 and no table is created.
TEST(Migrations, NegativeVersionAppliesNothingAndSucceeds) {
  TempDir dir;
  auto conn = open_at(dir);
  conn->exec("PRAGMA user_version = -3");
  EXPECT_NO_THROW(db::run_migrations(*conn));
  EXPECT_EQ(db::schema_version(*conn), -3);
  EXPECT_TRUE(table_names(*conn).empty());
}

// The file is written through a bare Connection rather than open_database, so it stays in the
// default rollback journal, and its version is one above what this program knows.
TEST(Migrations, NewerFileIsRefusedUntouched) {
  TempDir dir;
  const auto file = dir / "ombrelin-offline.db";
  {
    // Written by a newer program, in the rollback-journal mode, so that any
    // switch to WAL would show in the file's bytes.
    db::Connection newer(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    newer.exec("CREATE TABLE future(x); PRAGMA user_version = " + std::to_string(db::kSchemaVersion + 1) + ";");
  }
  // Reads the whole file as raw bytes; the braced argument is the default-constructed
  // end-of-stream iterator.
  auto read_bytes = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = read_bytes();
  try {
    // The returned connection is discarded; reaching FAIL means the newer version was not refused.
    // The byte comparison after the catch shows the refusal comes before any write or journal-mode
    // change.
    db::open_database(file);
    FAIL() << "a newer file was accepted";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(),
              "This data was created by a newer version of Ombrelin Zorivar. Install the latest update first.");
  }
  EXPECT_EQ(read_bytes(), before);

  // The migration step refuses it on its own too (a restore reaches it that way).
  db::Connection conn(file.string(), SQLite::OPEN_READWRITE);
  // On a plain connection, run_migrations makes the same version check itself and throws AppError,
  // leaving the version and the single future table as they were.
  EXPECT_THROW(db::run_migrations(conn), AppError);
  EXPECT_EQ(db::schema_version(conn), db::kSchemaVersion + 1);
  EXPECT_EQ(table_names(conn), std::vector<std::string>{"future"});
}

// Four version-2 staff days: one FINGERPRINT scan and three MANUAL entries covering a trimmed
// note, a blank note with no last_out, and a last_out equal to first_in, plus one FINALIZED run,
// one VOID run and a payslip.
TEST(Migrations, VersionTwoDataMovesIntoTheVersionThreeShape) {
  TempDir dir;
  auto conn = open_at(dir);
  build_version(*conn, 2);
  seed_gym_rows(*conn);
  conn->exec(R"sql(
    INSERT INTO staff_attendance(id, tenant_id, branch_id, user_id, work_date, first_in, last_out, method, notes, created_by, created_at, updated_at) VALUES
      ('s-scan', 't1', 'b1', 'u1', '2024-05-01', '2024-05-01T08:00:00', '2024-05-01T17:00:00', 'FINGERPRINT', NULL, NULL, 'c1', 'u1'),
      ('s-man1', 't1', 'b1', 'u1', '2024-05-02', '2024-05-02T09:15:00', '2024-05-02T18:30:00', 'MANUAL', '  late bus  ', 'u1', 'c2', 'u2'),
      ('s-man2', 't1', 'b1', 'u1', '2024-05-03', '2024-05-03T09:00:00', NULL, 'MANUAL', '   ', NULL, 'c3', 'u3'),
      ('s-man3', 't1', 'b1', 'u1', '2024-05-04', '2024-05-04T10:00:00', '2024-05-04T10:00:00', 'MANUAL', NULL, NULL, 'c4', 'u4');
    INSERT INTO payroll_runs(id, tenant_id, branch_id, period, status, currency, total_net_cents, created_at, updated_at, finalized_at) VALUES
      ('r-fin', 't1', 'b1', '2024-04', 'FINALIZED', 'LKR', 9000, 'c', 'upd-fin', 'fin-at'),
      ('r-void', 't1', 'b1', '2024-04', 'VOID', 'LKR', 0, 'c', 'upd-void', NULL);
    INSERT INTO payslips(id, run_id, user_id, staff_name, role, pay_type, rate_cents, days_worked, minutes_worked,
      overtime_minutes, base_cents, overtime_cents, allowance_cents, bonus_cents, deduction_cents, net_cents, notes) VALUES
      ('p1', 'r-fin', 'u1', 'Ann', 'OWNER', 'MONTHLY', 10000, 20, 9600, 30, 8000, 500, 700, 300, 500, 9000, 'n');
  )sql");

  db::run_migrations(*conn);
  EXPECT_EQ(db::schema_version(*conn), db::kSchemaVersion);

  // Scans stay; hand-entered days become corrections.
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM staff_attendance"), 1);
  // Only the clock part of each time is expected, e.g. 2024-05-02T09:15:00 becomes 09:15.
  struct Correction {
    const char* id;
    const char* first_in;
    const char* last_out;  // nullptr: NULL
    const char* reason;
  };
  // s-man1's note is trimmed to late bus; s-man2's blank note and s-man3's NULL note both become
  // Entered by hand; s-man3's last_out, equal to its first_in at 10:00, comes out NULL, like
  // s-man2's missing one.
  const Correction expected[] = {
      {"s-man1", "09:15", "18:30", "late bus"},
      {"s-man2", "09:00", nullptr, "Entered by hand"},
      {"s-man3", "10:00", nullptr, "Entered by hand"},
  };
  // Each manual day must have a correction row under the same id; ASSERT stops the reads below
  // when it is missing.
  for (const auto& c : expected) {
    db::Statement s(*conn,
                    "SELECT first_in, last_out, reason, work_date, created_at FROM staff_attendance_corrections "
                    "WHERE id = ?1");
    s.bind(1, c.id);
    ASSERT_TRUE(s.executeStep()) << c.id;
    EXPECT_EQ(s.getColumn(0).getString(), c.first_in) << c.id;
    if (c.last_out) {
      EXPECT_EQ(s.getColumn(1).getString(), c.last_out) << c.id;
    } else {
      EXPECT_TRUE(s.getColumn(1).isNull()) << c.id;
    }
    EXPECT_EQ(s.getColumn(2).getString(), c.reason) << c.id;
  }

  // FINALIZED turns into APPROVED, and approved_at takes the old finalized_at value, fin-at.
  db::Statement fin(*conn, "SELECT status, approved_at, voided_at FROM payroll_runs WHERE id = 'r-fin'");
  ASSERT_TRUE(fin.executeStep());
  EXPECT_EQ(fin.getColumn(0).getString(), "APPROVED");
  EXPECT_EQ(fin.getColumn(1).getString(), "fin-at");
  EXPECT_TRUE(fin.getColumn(2).isNull());
  // A VOID run keeps its status and takes voided_at from its updated_at, since version 2 had no
  // void time to carry over.
  db::Statement voided(*conn, "SELECT status, voided_at FROM payroll_runs WHERE id = 'r-void'");
  ASSERT_TRUE(voided.executeStep());
  EXPECT_EQ(voided.getColumn(0).getString(), "VOID");
  EXPECT_EQ(voided.getColumn(1).getString(), "upd-void");

  // The old deduction of 500 is moved to manual_deduction_cents and stays the total deduction,
  // with no rule bonus or fixed deduction; gross is base 8000 + overtime 500 + allowance 700 +
  // bonus 300 = 9500, and 9500 - 500 leaves net at 9000 unchanged.
  db::Statement slip(*conn,
                     "SELECT rule_bonus_cents, bonus_cents, fixed_deduction_cents, manual_deduction_cents, "
                     "deduction_cents, gross_cents, net_cents FROM payslips WHERE id = 'p1'");
  ASSERT_TRUE(slip.executeStep());
  EXPECT_EQ(slip.getColumn(0).getInt64(), 0);
  EXPECT_EQ(slip.getColumn(1).getInt64(), 300);
  EXPECT_EQ(slip.getColumn(2).getInt64(), 0);
  EXPECT_EQ(slip.getColumn(3).getInt64(), 500);
  EXPECT_EQ(slip.getColumn(4).getInt64(), 500);
  EXPECT_EQ(slip.getColumn(5).getInt64(), 8000 + 500 + 700 + 300);
  EXPECT_EQ(slip.getColumn(6).getInt64(), 9000);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM pragma_foreign_key_check"), 0);
}

// The first block's connection closes at the brace, so the second open_at starts a new connection
// to the same version-2 file.
TEST(Migrations, FailingScriptLeavesNoTraceAndIsRetried) {
  TempDir dir;
  {
    auto conn = open_at(dir);
    build_version(*conn, 2);
    seed_gym_rows(*conn);
    conn->exec(
        "INSERT INTO staff_attendance(id, tenant_id, branch_id, user_id, work_date, first_in, method, created_at, "
        "updated_at) VALUES ('m', 't1', 'b1', 'u1', '2024-05-02', '2024-05-02T09:00:00', 'MANUAL', 'c', 'u');"
        // Script 3 creates this table late, after it has already changed
        // columns and moved rows.
        "CREATE TABLE payroll_runs_v3(x);");
  }
  auto conn = open_at(dir);
  // Version still 2, no bonus_type column, no corrections table and the MANUAL row still present
  // show that script 3 and its version bump were undone as one unit when the late CREATE TABLE
  // failed.
  EXPECT_THROW(db::run_migrations(*conn), SQLite::Exception);
  EXPECT_EQ(db::schema_version(*conn), 2);
  auto salary = columns(*conn, "salary_configs");
  EXPECT_EQ(std::count(salary.begin(), salary.end(), "bonus_type"), 0);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM sqlite_master WHERE name = 'staff_attendance_corrections'"), 0);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM staff_attendance WHERE method = 'MANUAL'"), 1);

  // Once the obstacle is gone the next start resumes at script 3.
  conn->exec("DROP TABLE payroll_runs_v3");
  db::run_migrations(*conn);
  EXPECT_EQ(db::schema_version(*conn), db::kSchemaVersion);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM staff_attendance_corrections"), 1);
}

// Before script 4, the attendance table refuses method QR; the migration must keep existing rows
// such as a1 and then accept QR.
TEST(Migrations, ScriptFourGivesEveryMemberACardAndAllowsQrCheckIns) {
  TempDir dir;
  auto conn = open_at(dir);
  build_version(*conn, 3);
  seed_gym_rows(*conn);
  conn->exec(
      "INSERT INTO members(id, tenant_id, branch_id, member_code, full_name, joined_at, created_at, updated_at) "
      "VALUES ('m1', 't1', 'b1', 'M-0001', 'A', 'd', 'c', 'u'), ('m2', 't1', 'b1', 'M-0002', 'B', 'd', 'c', 'u');"
      "INSERT INTO attendance(id, tenant_id, branch_id, member_id, scanned_at, method, access_status, created_at) "
      "VALUES ('a1', 't1', 'b1', 'm1', '2024-05-01T08:00:00', 'MANUAL', 'OK', 'c');");
  EXPECT_THROW(conn->exec("INSERT INTO attendance(id, tenant_id, branch_id, member_id, scanned_at, method, "
                          "access_status, created_at) VALUES ('q0', 't1', 'b1', 'm1', 's', 'QR', 'OK', 'c')"),
               SQLite::Exception);
  db::run_migrations(*conn);
  // The pattern is MRM- followed by ten uppercase hex digits; a count of 2 means both members got
  // a well-formed card code.
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM members WHERE card_code GLOB 'MRM-[0-9A-F][0-9A-F][0-9A-F][0-9A-F]"
                         "[0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F]'"),
            2);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM attendance WHERE id = 'a1'"), 1);
  // No EXPECT wraps this insert, so if QR is still refused the exception fails the test.
  conn->exec("INSERT INTO attendance(id, tenant_id, branch_id, member_id, scanned_at, method, access_status, "
             "created_at) VALUES ('q1', 't1', 'b1', 'm1', 's', 'QR', 'OK', 'c')");
}

// The two PENDING payments with NULL receipt_no and NULL method are both accepted, so receipt
// numbers stay unique only among non-NULL values.
TEST(Schema, ConstraintsRefuseWhatTheDataModelForbids) {
  TempDir dir;
  auto conn = open_at(dir);
  db::run_migrations(*conn);
  seed_gym_rows(*conn);
  conn->exec(
      "INSERT INTO members(id, tenant_id, branch_id, member_code, full_name, joined_at, created_at, updated_at) "
      "VALUES ('m1', 't1', 'b1', 'M-0001', 'A', 'd', 'c', 'u')");
  const std::string payment =
      "INSERT INTO payments(id, tenant_id, branch_id, member_id, receipt_no, description, amount, currency, method, "
      "status, created_at, updated_at) VALUES ";
  conn->exec(payment + "('p1', 't1', 'b1', 'm1', NULL, 'd', 1, 'LKR', NULL, 'PENDING', 'c', 'u')");
  conn->exec(payment + "('p2', 't1', 'b1', 'm1', NULL, 'd', 1, 'LKR', NULL, 'PENDING', 'c', 'u')");
  conn->exec(payment + "('p3', 't1', 'b1', 'm1', 'R-000001', 'd', 1, 'LKR', 'CASH', 'PAID', 'c', 'u')");

  // In order, these are refused: a second tenant, a second branch, a username differing from ann
  // only by case, a lowercase role, a repeated receipt number, the CHEQUE method, deleting a
  // member that payments still reference, and a member whose branch does not exist.
  const char* refused[] = {
      "INSERT INTO tenant(id, name, created_at, updated_at) VALUES ('t2', 'Second', 'x', 'x')",
      "INSERT INTO branch(id, tenant_id, name, timezone, created_at, updated_at) VALUES ('b2', 't1', 'B', 'UTC', 'x', 'x')",
      "INSERT INTO users(id, tenant_id, full_name, username, role, password_hash, created_at, updated_at) "
      "VALUES ('u2', 't1', 'Bob', 'ANN', 'MANAGER', 'h', 'x', 'x')",
      "INSERT INTO users(id, tenant_id, full_name, username, role, password_hash, created_at, updated_at) "
      "VALUES ('u3', 't1', 'Bob', 'bob', 'owner', 'h', 'x', 'x')",
      "INSERT INTO payments(id, tenant_id, branch_id, member_id, receipt_no, description, amount, currency, method, "
      "status, created_at, updated_at) VALUES ('p4', 't1', 'b1', 'm1', 'R-000001', 'd', 1, 'LKR', 'CASH', 'PAID', 'c', 'u')",
      "INSERT INTO payments(id, tenant_id, branch_id, member_id, description, amount, currency, method, status, "
      "created_at, updated_at) VALUES ('p5', 't1', 'b1', 'm1', 'd', 1, 'LKR', 'CHEQUE', 'PENDING', 'c', 'u')",
      "DELETE FROM members WHERE id = 'm1'",
      "INSERT INTO members(id, tenant_id, branch_id, member_code, full_name, joined_at, created_at, updated_at) "
      "VALUES ('m9', 't1', 'nope', 'M-0009', 'A', 'd', 'c', 'u')",
  };
  // Each statement must fail on its own; streaming the SQL names the one that was accepted.
  for (const char* sql : refused) {
    EXPECT_THROW(conn->exec(sql), SQLite::Exception) << sql;
  }
  // Usernames clash regardless of ASCII case; the mixed-case one goes in first.
  conn->exec("INSERT INTO users(id, tenant_id, full_name, username, role, password_hash, created_at, updated_at) "
             "VALUES ('u4', 't1', 'Bob', 'Bob', 'TRAINER', 'h', 'x', 'x')");
  EXPECT_THROW(conn->exec("INSERT INTO users(id, tenant_id, full_name, username, role, password_hash, created_at, "
                          "updated_at) VALUES ('u5', 't1', 'Bob', 'bob', 'TRAINER', 'h', 'x', 'x')"),
               SQLite::Exception);
}

// The handle takes ownership of the migrated connection. At the closing brace, lookup, locked and
// handle are destroyed in reverse order, so the statement and lock are gone before the handle
// closes.
TEST(DatabaseHandle, LeavesPlannerStatisticsBehindWhenItCloses) {
  TempDir dir;
  {
    auto conn = open_at(dir);
    db::run_migrations(*conn);
    db::DbHandle handle(std::move(conn));
    auto locked = handle.lock();
    // A lookup through an index tells SQLite that statistics would help.
    db::Statement lookup(*locked, "SELECT id FROM members WHERE full_name = 'Nimal'");
    lookup.executeStep();
  }
  // Reopening read-only ensures that any sqlite_stat1 seen here was written when the handle
  // closed, not by this check.
  db::Connection reopened((dir / "ombrelin-offline.db").string(), SQLite::OPEN_READONLY);
  db::Statement stats(reopened, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'sqlite_stat1'");
  ASSERT_TRUE(stats.executeStep());
  EXPECT_EQ(stats.getColumn(0).getInt(), 1);
}

TEST(Migrations, ScriptFiveBindsEarlierTerminalsToTheAddressTheyWereRecordedAt) {
  struct Case {
    const char* name;
    const char* meta;  // app_meta rows as an older program left them
    const char* accepted;
    const char* addresses;
  };
  const Case cases[] = {
      // From before acceptance: every registered terminal counted.
      {"no list", "", R"(["A1","B2","C3"])", R"({"A1":"10.0.0.1","B2":"10.0.0.2"})"},
      // Accepted before addresses were kept; a terminal never accepted stays so.
      {"list without addresses", R"(('accepted_terminals', '["A1","C3"]'))", R"(["A1","C3"])", R"({"A1":"10.0.0.1"})"},
      // A binding already kept is not replaced by the recorded address.
      {"bound already", R"(('accepted_terminals', '["A1","B2"]'), ('terminal_addresses', '{"B2":"10.9.9.9"}'))",
       R"(["A1","B2"])", R"({"A1":"10.0.0.1","B2":"10.9.9.9"})"},
      {"unreadable map", R"(('accepted_terminals', '["A1"]'), ('terminal_addresses', 'not json'))", R"(["A1"])",
       R"({"A1":"10.0.0.1"})"},
  };
  // Each case gets its own directory and file, so no case sees another's app_meta rows.
  for (const auto& c : cases) {
    TempDir dir;
    auto conn = open_at(dir);
    build_version(*conn, 4);
    seed_gym_rows(*conn);
    conn->exec(R"sql(
      INSERT INTO devices(id, tenant_id, branch_id, serial_number, name, last_seen_at, last_ip, created_at, updated_at) VALUES
        ('d1', 't1', 'b1', 'A1', 'Fingerprint machine 1', 'c1', '10.0.0.1', 'c1', 'c1'),
        ('d2', 't1', 'b1', 'B2', 'Fingerprint machine 2', 'c2', '10.0.0.2', 'c2', 'c2'),
        ('d3', 't1', 'b1', 'C3', 'Fingerprint machine 3', NULL, NULL, 'c3', 'c3');
    )sql");
    // An empty meta text leaves app_meta without either key, as for a file from before acceptance.
    if (*c.meta) conn->exec(std::string("INSERT INTO app_meta(key, value) VALUES ") + c.meta);

    db::run_migrations(*conn);
    EXPECT_EQ(db::schema_version(*conn), db::kSchemaVersion) << c.name;
    EXPECT_EQ(read_app_meta(*conn, "accepted_terminals"), c.accepted) << c.name;
    EXPECT_EQ(read_app_meta(*conn, "terminal_addresses"), c.addresses) << c.name;
    // After script 5, all three devices have both waiting columns NULL, whichever case ran.
    EXPECT_EQ(count(*conn, "SELECT count(*) FROM devices WHERE waiting_ip IS NULL AND waiting_seen_at IS NULL"), 3)
        << c.name;
  }
}
