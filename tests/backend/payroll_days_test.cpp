// Staff working days: the day-minutes rule, the month grid, and the owner's
// corrections with their checks and the approved-month lock.

#include <gtest/gtest.h>

#include "db/sql.hpp"
#include "core/clock.hpp"
#include "payroll/staff_days.hpp"
#include "payroll_fixture.hpp"

using namespace ombrelin;
using namespace payroll_fixture;
using nlohmann::json;

namespace {

// Builds save_attendance_correction arguments. A null last_out leaves out the lastOut key, which
// gives a correction with no check-out.
json correction(const std::string& user_id, const std::string& date, const std::string& first_in,
                const json& last_out, const std::string& reason = "Forgot to scan") {
  json input{{"userId", user_id}, {"workDate", date}, {"firstIn", first_in}, {"reason", reason}};
  if (!last_out.is_null()) input["lastOut"] = last_out;
  return json{{"input", input}};
}

// The StaffMonthRow of one user in a month listing, or null.
nlohmann::ordered_json row_of(const nlohmann::ordered_json& rows, const std::string& user_id) {
  for (const auto& row : rows) {
    // The row is copied out. A missing user gives a null value, and indexing it with a field name
    // gives null.
    if (row["userId"] == user_id) return row;
  }
  return nullptr;
}

}  // namespace

// A timestamp is read from its time after the T, and a bare time from its start, with seconds
// ignored. For example, 07:30 is 7*60+30 = 450 and 23:59 is 1439. "7:3" and "0730" give no minute,
// while "+7:30" still gives 450.
TEST(PayrollDayRules, MinuteOfDayReadsTimesAndTimestamps) {
  struct Case {
    const char* text;
    std::optional<int64_t> minute;
  };
  const Case cases[] = {
      {"2024-05-01T07:30:00", 450}, {"07:30", 450},       {"7:3", std::nullopt}, {"0730", std::nullopt},
      {"+7:30", 450},               {"23:59", 1439},      {"ab:cd", std::nullopt}, {"", std::nullopt},
      {"07:30:15", 450},            {"2024-05-01T7:30", std::nullopt},  // short: its first five
  };
  for (const auto& c : cases) EXPECT_EQ(payroll::minute_of_day(c.text), c.minute) << c.text;
}

// The minutes are check-out minus check-in, and only when check-out is later the same day. For
// example, 08:58 to 17:03 is 1023-538 = 485. An equal time, an earlier time (as across midnight),
// a missing time or an unreadable check-out all give 0.
TEST(PayrollDayRules, DayMinutesIsZeroWithoutAForwardCheckout) {
  struct Case {
    const char* first_in;
    std::optional<std::string> last_out;
    int64_t minutes;
  };
  const Case cases[] = {
      {"2024-05-01T08:58:00", "2024-05-01T17:03:00", 485},
      {"09:00", "17:00", 480},
      {"09:00", std::nullopt, 0},
      {"09:00", "09:00", 0},
      {"22:00", "06:00", 0},  // across midnight
      {"09:00", "junk", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(payroll::day_minutes(c.first_in, c.last_out), c.minutes) << c.first_in;
  EXPECT_EQ(payroll::time_of_day_text("2024-05-01T08:58:00"), "08:58");
  EXPECT_EQ(payroll::time_of_day_text("17:00"), "17:00");
}

// Unlike minute_of_day, these readers accept only the zero-padded forms with no spaces or sign. A
// month must be 01 to 12, and a time must fall within 00:00 to 23:59.
TEST(PayrollDayRules, StrictReadersTakeOnlyThePaddedForms) {
  for (const char* month : {"2024-05", "2024-12", "0001-01"}) EXPECT_TRUE(parse_month(month)) << month;
  for (const char* month : {"2024-5", "2024-13", "2024-00", " 2024-05", "2024-05 ", "2024/05", "24-05-1", ""}) {
    EXPECT_FALSE(parse_month(month)) << month;
  }
  EXPECT_EQ(parse_time_of_day("06:00"), 360);
  EXPECT_EQ(parse_time_of_day("23:59"), 1439);
  for (const char* time : {"9:00", " 9:00", "24:00", "06:60", "06-00", "0600", "06:00 ", "+6:00", "6:000"}) {
    EXPECT_FALSE(parse_time_of_day(time)) << time;
  }
}

// A correction for a user and date takes the place of that scan day in the month listing, with its
// own id. Deleting the correction brings the scan day back.
TEST(PayrollStaffDays, CorrectionReplacesTheScanDayUntilDeleted) {
  TestApp t;
  t.sign_in_as("OWNER");
  const auto staff = t.add_user("TRAINER", "tara");
  const auto scan_id = seed_scan(t, staff, "2024-05-06", "08:58:00", "17:03:00");

  auto day = row_of(t.ok("staff_attendance_month", {{"month", "2024-05"}}), staff)["days"][0];
  // The dump comparison also fixes the key order, and it shows that scan days have a null reason.
  EXPECT_EQ(day.dump(), nlohmann::ordered_json({{"id", scan_id},
                                                {"workDate", "2024-05-06"},
                                                {"firstIn", "08:58"},
                                                {"lastOut", "17:03"},
                                                {"minutes", 485},
                                                {"source", "SCAN"},
                                                {"reason", nullptr}})
                            .dump());

  t.ok("save_attendance_correction", correction(staff, "2024-05-06", "09:00", "17:00", "Scanner was down"));
  auto row = row_of(t.ok("staff_attendance_month", {{"month", "2024-05"}}), staff);
  ASSERT_EQ(row["days"].size(), 1u);
  day = row["days"][0];
  EXPECT_EQ(day["minutes"], 480);
  EXPECT_EQ(day["source"], "CORRECTION");
  EXPECT_EQ(day["reason"], "Scanner was down");
  EXPECT_EQ(row["minutesWorked"], 480);
  const std::string correction_id = day["id"];
  EXPECT_NE(correction_id, scan_id);
  // The audit details hold the work date, then ": " and the reason.
  EXPECT_EQ(audit_details(t, "CORRECT_STAFF_DAY"), "2024-05-06: Scanner was down");

  t.ok("delete_attendance_correction", {{"id", correction_id}});
  day = row_of(t.ok("staff_attendance_month", {{"month", "2024-05"}}), staff)["days"][0];
  EXPECT_EQ(day["minutes"], 485);
  EXPECT_EQ(day["source"], "SCAN");
  EXPECT_EQ(audit_details(t, "DELETE_STAFF_CORRECTION"), "2024-05-06");
  // A second delete of the same id is refused with a message of its own.
  EXPECT_EQ(t.err("delete_attendance_correction", {{"id", correction_id}}), "That correction was already removed.");
}

TEST(PayrollStaffDays, MonthListsActiveStaffAndSuspendedOnesWithDays) {
  TestApp t;
  const auto owner = t.sign_in_as("OWNER");
  const auto zed = t.add_user("TRAINER", "zed");
  const auto amy = t.add_user("TRAINER", "amy");
  const auto desk = t.add_user("FRONT_DESK", "desk");
  const auto gone = t.add_user("TRAINER", "gone", "SUSPENDED");
  const auto away = t.add_user("MANAGER", "away", "SUSPENDED");
  set_user_name(t, zed, "Zed");
  set_user_name(t, amy, "Amy");
  set_user_name(t, away, "Away");

  seed_scan(t, amy, "2024-05-09", "09:00:00");                // one scan: no check-out
  seed_scan(t, amy, "2024-05-02", "09:00:00", "13:00:00");    // earlier date, stored later
  seed_scan(t, away, "2024-05-03", "10:00:00", "11:00:00");   // suspended, with a day
  seed_scan(t, amy, "2024-04-30", "09:00:00", "17:00:00");    // previous month
  seed_scan(t, amy, "2024-06-01", "09:00:00", "17:00:00");    // next month
  t.ok("save_attendance_correction", correction(amy, "2024-05-20", "10:00", nullptr));  // no check-out
  t.ok("save_attendance_correction", correction(zed, "2024-05-21", "08:00", "12:30"));  // day without scans
  {
    // A day of a person who is not in users is not reported.
    auto conn = t.db();
    // Foreign keys are off only for this insert, so that a day can be stored for the unknown user
    // "nobody". It copies tenant, branch and timestamps from an existing row.
    db::execute(*conn, "PRAGMA foreign_keys = OFF");
    db::execute(*conn,
                "INSERT INTO staff_attendance(id, tenant_id, branch_id, user_id, work_date, first_in, method, "
                "created_at, updated_at) SELECT 'orphan', tenant_id, branch_id, 'nobody', '2024-05-04', "
                "'2024-05-04T09:00:00', 'FINGERPRINT', created_at, updated_at FROM staff_attendance LIMIT 1");
    db::execute(*conn, "PRAGMA foreign_keys = ON");
  }

  const auto rows = t.ok("staff_attendance_month", {{"month", "2024-05"}});
  std::vector<std::string> order;
  for (const auto& row : rows) order.push_back(row["userId"]);
  // Owner, managers, front desk, others; by name within a role; suspended
  // without days left out.
  EXPECT_EQ(order, (std::vector<std::string>{owner, away, desk, amy, zed}));
  (void)gone;

  const auto amy_row = row_of(rows, amy);
  // May holds Amy's 05-02 scan of 4 hours, her 05-09 scan with no check-out and her 05-20
  // correction with no check-out. That gives 3 days, 240 minutes and 2 missing check-outs.
  EXPECT_EQ(amy_row["daysWorked"], 3);
  EXPECT_EQ(amy_row["minutesWorked"], 240);
  EXPECT_EQ(amy_row["missingCheckouts"], 2);
  std::vector<std::string> dates;
  for (const auto& day : amy_row["days"]) dates.push_back(day["workDate"]);
  EXPECT_EQ(dates, (std::vector<std::string>{"2024-05-02", "2024-05-09", "2024-05-20"}));

  const auto desk_row = row_of(rows, desk);
  // A staff member with no days still gets a full row of zeros and an empty days array. "Test
  // desk" is the default name that add_user gives, since this user was never renamed.
  EXPECT_EQ(desk_row.dump(), nlohmann::ordered_json({{"userId", desk},
                                                     {"fullName", "Test desk"},
                                                     {"role", "FRONT_DESK"},
                                                     {"status", "ACTIVE"},
                                                     {"daysWorked", 0},
                                                     {"minutesWorked", 0},
                                                     {"missingCheckouts", 0},
                                                     {"days", nlohmann::ordered_json::array()}})
                                 .dump());
  EXPECT_EQ(row_of(rows, away)["status"], "SUSPENDED");
  // The correction from 08:00 to 12:30 gives 12*60+30 - 8*60 = 270 minutes.
  EXPECT_EQ(row_of(rows, zed)["minutesWorked"], 270);
}

// 2024 is a leap year, so 02-29 belongs to the range while the neighbouring 01-31 and 03-01 do
// not.
TEST(PayrollStaffDays, FebruaryRangeHoldsEveryFebruaryDateAndNoMarchDate) {
  TestApp t;
  t.sign_in_as("OWNER");
  const auto staff = t.add_user("TRAINER", "feb");
  for (const char* date : {"2024-01-31", "2024-02-01", "2024-02-29", "2024-03-01"}) {
    seed_scan(t, staff, date, "09:00:00", "10:00:00");
  }
  const auto row = row_of(t.ok("staff_attendance_month", {{"month", "2024-02"}}), staff);
  ASSERT_EQ(row["days"].size(), 2u);
  EXPECT_EQ(row["days"][0]["workDate"], "2024-02-01");
  EXPECT_EQ(row["days"][1]["workDate"], "2024-02-29");
}

TEST(PayrollStaffDays, MonthKeyMustBePadded) {
  TestApp t;
  t.sign_in_as("OWNER");
  // A full date, a month name and the empty string are refused just like the unpadded and
  // out-of-range months.
  for (const char* month : {"2024-5", "2024-13", "2024-05-01", "May 2024", ""}) {
    EXPECT_EQ(t.err("staff_attendance_month", {{"month", month}}), "Choose a month.") << month;
  }
}

// The checks run in this order: date, times, check-out after check-in, reason, user. Any date that
// is malformed, unpadded, not real or in the future gets the future-date message. The unknown user
// is caught only when everything else is valid.
TEST(PayrollStaffDays, CorrectionChecksRunInOrderWithTheirMessages) {
  TestApp t;
  t.sign_in_as("OWNER");
  const auto staff = t.add_user("TRAINER", "check");
  const std::string future = "Choose a date that isn't in the future.";
  const std::string times = "Use times like 06:00.";
  const std::string order = "The check-out time must be after the check-in time.";
  struct Case {
    std::string date, first_in;
    json last_out;
    std::string reason, user, message;
  };
  const Case cases[] = {
      {tomorrow(), "09:00", "17:00", "r", staff, future},
      {"2024-02-30", "09:00", "17:00", "r", staff, future},
      {"2024-5-06", "09:00", "17:00", "r", staff, future},    // month without its zero
      {"2024-05-6", "09:00", "17:00", "r", staff, future},    // day without its zero
      {" 2024-05-06", "09:00", "17:00", "r", staff, future},
      {tomorrow(), "9:00", "17:00", "", staff, future},       // the date is checked first
      {"2024-05-06", "9:00", "17:00", "r", staff, times},
      {"2024-05-06", " 9:00", "17:00", "r", staff, times},    // white space before the hour
      {"2024-05-06", "09:00 ", "17:00", "r", staff, times},   // check-in is not trimmed
      {"2024-05-06", "24:00", nullptr, "r", staff, times},
      {"2024-05-06", "09:60", nullptr, "r", staff, times},
      {"2024-05-06", "09:00", "5:00", "r", staff, times},
      {"2024-05-06", "09:00", "5 pm", "r", staff, times},
      {"2024-05-06", "09:00", "09:00", "r", staff, order},
      {"2024-05-06", "09:00", "08:59", "", staff, order},     // times before the reason
      {"2024-05-06", "09:00", "17:00", "  \t ", staff, "Give a reason for the correction."},
      {"2024-05-06", "09:00", "17:00", "r", "no-such-user", "Staff member not found."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t.err("save_attendance_correction", correction(c.user, c.date, c.first_in, c.last_out, c.reason)),
              c.message)
        << c.date << " " << c.first_in << " " << c.last_out.dump();
  }
  // No refused case left a correction behind.
  EXPECT_EQ(count(t, "SELECT COUNT(*) FROM staff_attendance_corrections"), 0);
}

TEST(PayrollStaffDays, TodayIsAcceptedAndBlankCheckoutsCountAsNone) {
  TestApp t;
  t.sign_in_as("OWNER");
  const auto staff = t.add_user("TRAINER", "today");
  // Today's date is accepted. A check-out made only of spaces, or empty, is stored as NULL, while
  // " 14:00 " is trimmed to "14:00" even though check-in is not trimmed.
  t.ok("save_attendance_correction", correction(staff, local_today(), "06:00", "   "));
  t.ok("save_attendance_correction", correction(staff, "2024-05-07", "06:00", ""));
  t.ok("save_attendance_correction", correction(staff, "2024-05-08", "06:00", " 14:00 "));
  EXPECT_EQ(count(t, "SELECT COUNT(*) FROM staff_attendance_corrections WHERE last_out IS NULL"), 2);
  EXPECT_EQ(count(t, "SELECT COUNT(*) FROM staff_attendance_corrections WHERE last_out = '14:00'"), 1);
}

// Saving again for the same user and date updates the same row. Its id and created_at stay, while
// the times and reason are replaced, the reason trimmed and the check-out cleared.
TEST(PayrollStaffDays, SavingTwiceChangesTheCorrectionInPlace) {
  TestApp t;
  t.sign_in_as("OWNER");
  const auto staff = t.add_user("TRAINER", "twice");
  t.ok("save_attendance_correction", correction(staff, "2024-05-06", "09:00", "17:00", "first"));
  std::string first_id, first_created;
  {
    auto conn = t.db();
    auto row = db::query_row(*conn, "SELECT id, created_at FROM staff_attendance_corrections");
    first_id = db::text(row, 0);
    first_created = db::text(row, 1);
  }
  t.ok("save_attendance_correction", correction(staff, "2024-05-06", "10:00", nullptr, "  second  "));
  auto conn = t.db();
  EXPECT_EQ(db::scalar_integer(*conn, "SELECT COUNT(*) FROM staff_attendance_corrections"), 1);
  auto row = db::query_row(*conn, "SELECT id, created_at, first_in, last_out, reason FROM staff_attendance_corrections");
  EXPECT_EQ(db::text(row, 0), first_id);
  EXPECT_EQ(db::text(row, 1), first_created);
  EXPECT_EQ(db::text(row, 2), "10:00");
  EXPECT_FALSE(db::opt_text(row, 3));
  EXPECT_EQ(db::text(row, 4), "second");
}

TEST(PayrollStaffDays, ApprovedMonthRefusesCorrectionsUntilVoided) {
  TestApp t;
  t.sign_in_as("OWNER");
  const auto staff = t.add_user("TRAINER", "locked");
  const std::string locked = "This month's pay run is already approved. Void it before changing attendance.";
  // A DRAFT run does not lock the month, so the first correction is saved.
  const auto run = seed_run(t, "2024-05", "DRAFT");
  t.ok("save_attendance_correction", correction(staff, "2024-05-06", "09:00", "17:00"));
  std::string id;
  {
    auto conn = t.db();
    id = db::text(db::query_row(*conn, "SELECT id FROM staff_attendance_corrections"), 0);
  }
  for (const char* status : {"APPROVED", "PAID"}) {
    set_run_status(t, run, status);
    // Both saving and deleting are refused while that month's run is APPROVED or PAID.
    EXPECT_EQ(t.err("save_attendance_correction", correction(staff, "2024-05-07", "09:00", "17:00")), locked);
    EXPECT_EQ(t.err("delete_attendance_correction", {{"id", id}}), locked);
    // Other months stay open.
    t.ok("save_attendance_correction", correction(staff, "2024-04-30", "09:00", "17:00"));
  }
  // A voided run no longer locks the month, so saving and deleting work again.
  set_run_status(t, run, "VOID");
  t.ok("save_attendance_correction", correction(staff, "2024-05-07", "09:00", "17:00"));
  t.ok("delete_attendance_correction", {{"id", id}});
}

TEST(PayrollStaffDays, CorrectionsNeedAFinishedSetup) {
  TestApp t;
  t.sign_in_as("OWNER");
  const auto staff = t.add_user("TRAINER", "setup");
  {
    auto conn = t.db();
    // A setup_complete value of '0' counts as unfinished, as a missing key does.
    db::execute(*conn, "UPDATE app_meta SET value = '0' WHERE key = 'setup_complete'");
  }
  EXPECT_EQ(t.err("save_attendance_correction", correction(staff, "2024-05-06", "09:00", "17:00")),
            "Finish the gym setup first.");
}

TEST(PayrollStaffDays, OnlyTheOwnerReachesStaffDays) {
  TestApp t;
  t.sign_in_as("FRONT_DESK");
  const std::string forbidden = "You do not have permission to do this.";
  // Only the owner reaches these commands; a FRONT_DESK user is refused all three.
  EXPECT_EQ(t.err("staff_attendance_month", {{"month", "2024-05"}}), forbidden);
  EXPECT_EQ(t.err("save_attendance_correction", correction("x", "2024-05-06", "09:00", "17:00")), forbidden);
  EXPECT_EQ(t.err("delete_attendance_correction", {{"id", "x"}}), forbidden);
  t.sign_out();
  // After sign-out the session check answers before the role check.
  EXPECT_EQ(t.err("staff_attendance_month", {{"month", "2024-05"}}), "Please sign in again.");
  // The input record is read before anybody is checked.
  EXPECT_EQ(t.err("save_attendance_correction", {{"input", {{"userId", "x"}}}}),
            "invalid args `input` for command `save_attendance_correction`: missing field `workDate`");
}
