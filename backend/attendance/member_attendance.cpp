/*
 * Summarises a member, decides whether a scan repeats a recent check-in, and stores a check-in row
 * with an access status derived from the member's status and plans. Times are compared as text in
 * SQL, so every stored time and scan must share the "YYYY-MM-DDTHH:MM:SS" form.
 */
#include "attendance/member_attendance.hpp"

#include <chrono>

#include "db/gym.hpp"
#include "core/ids.hpp"
#include "core/clock.hpp"
#include "settings/attendance_settings.hpp"

namespace ombrelin::attendance {
// Example: a scan at 00:10:00 with a 30-minute window answers 23:40:00 of the previous day.
std::optional<std::string> scan_minus_minutes(std::string_view scanned_at, int64_t minutes) {
  using namespace std::chrono;
  auto scan = parse_wall_time(scanned_at);
  if (!scan) return std::nullopt;
  const sys_seconds earliest{sys_days{year{0} / January / 1}};
  // A window longer than the whole calendar reaches back to its start.
  const int64_t room = (*scan - earliest).count() / 60;
  // room is the number of whole minutes since the start of year 0; a window at least that long
  // answers that start.
  if (minutes >= room) return format_wall_time(earliest);
  return format_wall_time(*scan - std::chrono::minutes{minutes});
}

// The subquery answers NULL when the member has no ACTIVE plan, which becomes an empty plan_end.
MemberSummary member_summary(db::StatementCache& sql, std::string_view member_id) {
  auto row = sql.query_row(
      "SELECT full_name, member_code,\n"
      "                (SELECT MAX(end_date) FROM member_subscriptions WHERE member_id = m.id AND status = 'ACTIVE')\n"
      "         FROM members m WHERE id = ?1",
      member_id);
  return MemberSummary{db::text(*row, 0), db::text(*row, 1), db::opt_text(*row, 2)};
}

bool is_repeat_scan(db::StatementCache& sql, std::string_view member_id, std::string_view scanned_at) {
  const int64_t window = read_repeat_window(sql);
  // A window below one minute turns the check off.
  if (window < 1) return false;
  auto start = scan_minus_minutes(scanned_at, window);
  if (!start) return false;
  return sql.scalar_integer(
             "SELECT EXISTS(SELECT 1 FROM attendance WHERE member_id = ?1 AND scanned_at >= ?2 AND scanned_at <= ?3)",
             member_id, *start, scanned_at) != 0;
}

RecordedCheckIn record_member_attendance(db::StatementCache& sql, std::string_view member_id,
                                         std::string_view scanned_at, std::string_view method,
                                         const std::optional<std::string>& device_serial,
                                         const std::optional<std::string>& raw_punch_id,
                                         const std::optional<std::string>& acting_user_id) {
  const TenantBranch gym = current_tenant_branch(sql);
  // The first ten characters are the date, compared against the plan's start and end dates with
  // both ends included.
  const std::string date(scanned_at.substr(0, 10));
  std::string member_status;
  {
    auto row = sql.query_row("SELECT status FROM members WHERE id = ?1", member_id);
    member_status = db::text(*row, 0);
  }
  std::string access;
  // An INACTIVE or SUSPENDED member is barred whatever their plans; any other status is decided by
  // the plans alone.
  if (member_status == "INACTIVE") {
    access = "MEMBER_INACTIVE";
  } else if (member_status == "SUSPENDED") {
    access = "MEMBER_SUSPENDED";
  } else {
    const bool covered = sql.scalar_integer(
                             "SELECT EXISTS(SELECT 1 FROM member_subscriptions WHERE member_id = ?1 AND status = "
                             "'ACTIVE' AND start_date <= ?2 AND end_date >= ?2)",
                             member_id, date) != 0;
    // Example: a plan running to the scan's own date still covers it, since end_date >= date.
    access = covered ? "OK" : "NO_ACTIVE_PLAN";
  }
  std::string id = new_id();
  sql.execute(
      "INSERT INTO attendance(id, tenant_id, branch_id, member_id, attendee_type, scanned_at, method, device_serial, "
      "external_event_id, access_status, created_by, created_at)\n"
      "         VALUES (?1, ?2, ?3, ?4, 'MEMBER', ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
      id, gym.tenant_id, gym.branch_id, member_id, scanned_at, method, device_serial, raw_punch_id, access,
      acting_user_id, now_timestamp());
  return RecordedCheckIn{std::move(id), std::move(access)};
}

}  // namespace ombrelin::attendance
