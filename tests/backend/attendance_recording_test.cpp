// Punch matching and attendance recording: the repeat window, the access
// status, the staff working day and the punch event.

#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "attendance/member_attendance.hpp"
#include "attendance/punch_event.hpp"
#include "attendance/punch_matching.hpp"
#include "db/meta.hpp"
#include "support/gym_fixture.hpp"

using namespace ombrelin;
using namespace testing_support;

namespace {

// Records a fingerprint check-in unless it repeats one; answers whether it
// was recorded.
bool punch_member(TestApp& t, const std::string& member_id, const std::string& scan) {
  // Each punch opens its own connection and statement cache, so the repeat check and the insert
  // both see rows written by earlier punches on the same test app.
  auto conn = t.db();
  db::StatementCache sql(*conn);
  // The repeat check runs before recording, and a repeat writes no row, so later scans are
  // measured against the last recorded check-in rather than the rejected one.
  if (attendance::is_repeat_scan(sql, member_id, scan)) return false;
  // Three empty optionals are passed, and the returned record is dropped because only the
  // recorded-or-not answer matters to the callers.
  attendance::record_member_attendance(sql, member_id, scan, "FINGERPRINT", std::nullopt, std::nullopt, std::nullopt);
  return true;
}

// The window is stored as raw text in app meta, so cases can feed values such as "abc", " 10" or
// "+10" and see how the reader treats them.
void set_window(TestApp& t, const std::string& value) {
  auto conn = t.db();
  set_app_meta(*conn, "duplicate_scan_window_minutes", value);
}

}  // namespace

// Window 2, first scan at 10:00:00 recorded: 10:02:00 is exactly two minutes later and still
// counts as a repeat, while 10:02:01 is one second past and is recorded. Other cases cross
// midnight and the leap day, try zero and negative windows where nothing repeats, and send an
// earlier scan after a later one.
TEST(AttendanceRepeatWindow, CountsFromTheLastRecordedCheckInWithBothEndsIncluded) {
  struct Case {
    const char* window;
    std::vector<std::pair<const char*, bool>> punches;  // scan, recorded
  };
  const Case cases[] = {
      {"2", {{"2024-03-05T10:00:00", true}, {"2024-03-05T10:02:00", false}}},
      {"2", {{"2024-03-05T10:00:00", true}, {"2024-03-05T10:02:01", true}}},
      // The repeat leaves no row, so the window still runs from 10:00:00.
      {"2", {{"2024-03-05T10:00:00", true}, {"2024-03-05T10:01:30", false}, {"2024-03-05T10:03:00", true}}},
      {"2", {{"2024-03-05T23:59:30", true}, {"2024-03-06T00:00:30", false}}},
      {"2", {{"2024-02-29T23:59:00", true}, {"2024-03-01T00:00:59", false}}},
      {"0", {{"2024-03-05T10:00:00", true}, {"2024-03-05T10:00:00", true}}},
      {"-5", {{"2024-03-05T10:00:00", true}, {"2024-03-05T10:00:10", true}}},
      // Unreadable windows behave as 2 minutes.
      {"abc", {{"2024-03-05T10:00:00", true}, {"2024-03-05T10:01:59", false}, {"2024-03-05T10:04:00", true}}},
      {" 10", {{"2024-03-05T10:00:00", true}, {"2024-03-05T10:03:00", true}}},
      {"+10", {{"2024-03-05T10:00:00", true}, {"2024-03-05T10:09:00", false}}},
      // A window beyond the calendar reaches every earlier check-in.
      {"9223372036854775807", {{"2024-03-05T10:00:00", true}, {"2099-03-05T10:00:00", false}}},
      // A check-in later than the scan (an old punch uploaded late) does not count.
      {"2", {{"2024-03-05T10:00:00", true}, {"2024-03-05T09:59:00", true}}},
  };
  // Each case gets a fresh app, seeded gym and new member, so no check-in from an earlier case can
  // make a later scan a repeat.
  for (const auto& c : cases) {
    TestApp t;
    t.seed_gym();
    set_window(t, c.window);
    const auto member = add_member(t, "Nimal Perera", "M-0001");
    for (const auto& [scan, recorded] : c.punches) {
      // The message names the window and scan so a failure can be told apart among the table's
      // cases.
      EXPECT_EQ(punch_member(t, member, scan), recorded) << "window " << c.window << ", scan " << scan;
    }
  }
}

// A space in place of T, an impossible date, junk and empty text are all tried right after a
// recorded 10:00:00 check-in, and none counts as a repeat.
TEST(AttendanceRepeatWindow, ScanTextsThatDoNotReadAreNeverRepeats) {
  TestApp t;
  t.seed_gym();
  const auto member = add_member(t, "Nimal Perera", "M-0001");
  ASSERT_TRUE(punch_member(t, member, "2024-03-05T10:00:00"));
  auto conn = t.db();
  db::StatementCache sql(*conn);
  for (const char* scan : {"2024-03-05 10:00:30", "2024-02-30T10:00:00", "garbage", ""}) {
    EXPECT_FALSE(attendance::is_repeat_scan(sql, member, scan)) << scan;
  }
  // Subtraction borrows across month, leap day and year: 00:01:00 on 1 March 2024 minus 2 minutes
  // gives 23:59:00 on 29 February, and midnight on 1 January minus 1440 minutes gives 31 December
  // of the year before.
  EXPECT_EQ(attendance::scan_minus_minutes("2024-03-01T00:01:00", 2), "2024-02-29T23:59:00");
  EXPECT_EQ(attendance::scan_minus_minutes("2024-01-01T00:00:00", 60 * 24), "2023-12-31T00:00:00");
}

// Member status is checked first: INACTIVE or SUSPENDED wins even with a covering active plan.
// Otherwise an ACTIVE plan whose start and end both include 2024-03-05 gives OK, while a plan
// starting the next day, a cancelled plan or no plan gives NO_ACTIVE_PLAN.
TEST(AttendanceAccessStatus, FollowsMemberStatusThenAPlanCoveringTheScanDate) {
  struct Case {
    const char* member_status;
    std::optional<std::pair<const char*, const char*>> plan;
    const char* plan_status;
    const char* expected;
  };
  const Case cases[] = {
      {"ACTIVE", std::pair{"2024-03-01", "2024-03-31"}, "ACTIVE", "OK"},
      {"ACTIVE", std::pair{"2024-02-05", "2024-03-05"}, "ACTIVE", "OK"},  // ends on the scan date
      {"ACTIVE", std::pair{"2024-03-05", "2024-04-05"}, "ACTIVE", "OK"},  // starts on it
      {"ACTIVE", std::pair{"2024-03-06", "2024-04-06"}, "ACTIVE", "NO_ACTIVE_PLAN"},
      {"ACTIVE", std::pair{"2024-03-01", "2024-03-31"}, "CANCELLED", "NO_ACTIVE_PLAN"},
      {"ACTIVE", std::nullopt, "", "NO_ACTIVE_PLAN"},
      {"INACTIVE", std::pair{"2024-03-01", "2024-03-31"}, "ACTIVE", "MEMBER_INACTIVE"},
      {"SUSPENDED", std::pair{"2024-03-01", "2024-03-31"}, "ACTIVE", "MEMBER_SUSPENDED"},
  };
  for (const auto& c : cases) {
    TestApp t;
    t.seed_gym();
    const auto member = add_member(t, "Kamala", "M-0002", c.member_status);
    // plan_status is read only when a plan is added, so the empty text in the no-plan case is
    // never stored.
    if (c.plan) add_plan(t, member, c.plan->first, c.plan->second, c.plan_status);
    auto conn = t.db();
    db::StatementCache sql(*conn);
    // The returned record carries both the new row's id and the computed status, and the id is
    // used below to find the stored row.
    const auto recorded = attendance::record_member_attendance(sql, member, "2024-03-05T18:30:00", "MANUAL",
                                                               std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(recorded.access_status, c.expected) << c.member_status;
    // Barred members are stored all the same.
    EXPECT_EQ(db::scalar_integer(*conn, "SELECT COUNT(*) FROM attendance WHERE id = ?1 AND access_status = ?2",
                                 recorded.attendance_id, std::string(c.expected)),
              1);
  }
}

// member_summary takes the latest end among ACTIVE plans: 2020-04-01 beats 2020-02-01, the
// cancelled plan ending 2020-06-01 is ignored, and an end years in the past is still reported. A
// member without plans gets no end, and an unknown id throws AppError.
TEST(AttendanceMemberSummary, PlanEndIsTheLatestActivePlanEvenWhenPast) {
  TestApp t;
  t.seed_gym();
  const auto member = add_member(t, "Ruwan", "M-0003");
  add_plan(t, member, "2020-01-01", "2020-02-01");
  add_plan(t, member, "2020-03-01", "2020-04-01");
  add_plan(t, member, "2020-05-01", "2020-06-01", "CANCELLED");
  const auto without_plan = add_member(t, "Sunil", "M-0004");
  auto conn = t.db();
  db::StatementCache sql(*conn);
  const auto summary = attendance::member_summary(sql, member);
  EXPECT_EQ(summary.full_name, "Ruwan");
  EXPECT_EQ(summary.member_code, "M-0003");
  EXPECT_EQ(summary.plan_end, "2020-04-01");
  EXPECT_EQ(attendance::member_summary(sql, without_plan).plan_end, std::nullopt);
  EXPECT_THROW(attendance::member_summary(sql, "no-such-member"), AppError);
}

// Staff punches fold into one row per work date, with the earliest scan as first_in and the latest
// later scan as last_out. One punch leaves last_out empty, two equal punches fill both, and scans
// either side of midnight make two dates with only a first_in each.
TEST(AttendanceStaffPunch, DayKeepsEarliestInAndLatestOutWhateverTheOrder) {
  struct Case {
    std::vector<const char*> scans;
    std::vector<std::tuple<const char*, const char*, std::optional<std::string>>> days;  // date, first in, last out
  };
  const Case cases[] = {
      {{"2024-03-05T08:00:00", "2024-03-05T17:00:00", "2024-03-05T12:00:00"},
       {{"2024-03-05", "2024-03-05T08:00:00", "2024-03-05T17:00:00"}}},
      {{"2024-03-05T12:00:00"}, {{"2024-03-05", "2024-03-05T12:00:00", std::nullopt}}},
      {{"2024-03-05T09:00:00", "2024-03-05T09:00:00"}, {{"2024-03-05", "2024-03-05T09:00:00", "2024-03-05T09:00:00"}}},
      {{"2024-03-05T17:00:00", "2024-03-05T08:00:00"}, {{"2024-03-05", "2024-03-05T08:00:00", "2024-03-05T17:00:00"}}},
      {{"2024-03-05T23:50:00", "2024-03-06T00:10:00"},
       {{"2024-03-05", "2024-03-05T23:50:00", std::nullopt}, {"2024-03-06", "2024-03-06T00:10:00", std::nullopt}}},
  };
  for (const auto& c : cases) {
    TestApp t;
    const auto user = t.add_user("TRAINER", "coach");
    std::set<std::string> row_ids;
    {
      auto conn = t.db();
      db::StatementCache sql(*conn);
      // record_staff_punch answers the day row's id; a set of those ids counts distinct rows, so
      // three punches on one date give one id.
      for (const char* scan : c.scans) row_ids.insert(attendance::record_staff_punch(sql, user, scan));
    }
    EXPECT_EQ(row_ids.size(), c.days.size());
    auto conn = t.db();
    // Ordering by work_date lines the rows up with the expected days in order.
    auto rows = db::statement(*conn,
                              "SELECT work_date, first_in, last_out, method FROM staff_attendance WHERE user_id = ?1 "
                              "ORDER BY work_date",
                              user);
    std::size_t i = 0;
    while (rows.executeStep()) {
      // Stops before indexing past the expected list when there are extra rows.
      ASSERT_LT(i, c.days.size());
      EXPECT_EQ(db::text(rows, 0), std::get<0>(c.days[i]));
      EXPECT_EQ(db::text(rows, 1), std::get<1>(c.days[i]));
      EXPECT_EQ(db::opt_text(rows, 2), std::get<2>(c.days[i]));
      // Every staff row is stored as FINGERPRINT, although record_staff_punch is given no method.
      EXPECT_EQ(db::text(rows, 3), "FINGERPRINT");
      ++i;
    }
    EXPECT_EQ(i, c.days.size());
  }
}

// A device number linked to both a member and a staff user resolves to the member. A staff-only
// number resolves to staff, named with the full name built from the fixture's user. An unlinked
// number is Unknown.
TEST(AttendanceDeviceUser, MemberNumbersWinOverStaffNumbers) {
  TestApp t;
  const auto staff = t.add_user("TRAINER", "coach");
  const auto member = add_member(t, "Dilani", "M-0005");
  link_member_number(t, member, "77");
  link_staff_number(t, staff, "77");
  link_staff_number(t, t.add_user("MANAGER", "boss"), "88");
  auto conn = t.db();
  db::StatementCache sql(*conn);
  auto owner = attendance::resolve_device_user(sql, "77");
  EXPECT_EQ(owner.kind, attendance::DeviceUser::Kind::Member);
  EXPECT_EQ(owner.id, member);
  owner = attendance::resolve_device_user(sql, "88");
  EXPECT_EQ(owner.kind, attendance::DeviceUser::Kind::Staff);
  EXPECT_EQ(owner.full_name, "Test boss");
  EXPECT_EQ(attendance::resolve_device_user(sql, "99").kind, attendance::DeviceUser::Kind::Unknown);
}

// Fields left as {} come out as JSON null rather than being left out, and keys keep declaration
// order, so the whole dump is compared as one exact string.
TEST(AttendancePunchEvent, HasAllElevenKeysInOrderWithNullsForUnfilledFields) {
  attendance::PunchEvent staff{"STAFF", "2024-03-05T08:00:00", "FINGERPRINT", "88", {}, {}, {}, {}, {}, "u1", "Coach"};
  EXPECT_EQ(attendance::to_json(staff).dump(),
            R"({"kind":"STAFF","scannedAt":"2024-03-05T08:00:00","method":"FINGERPRINT","deviceUserId":"88",)"
            R"("memberId":null,"memberName":null,"memberCode":null,"accessStatus":null,"planEnd":null,)"
            R"("staffUserId":"u1","staffName":"Coach"})");
}
