#include "attendance/member_attendance.hpp"

#include <chrono>
#include <cstdio>

#include "db/helpers.hpp"
#include "gateway/settings.hpp"

namespace ombrelin::attendance {
namespace {

std::optional<int> digits(std::string_view text, std::size_t from, std::size_t count) {
  int value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

std::optional<std::chrono::sys_seconds> parse_scan(std::string_view s) {
  using namespace std::chrono;
  if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') {
    return std::nullopt;
  }
  auto y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
  auto h = digits(s, 11, 2), mi = digits(s, 14, 2), se = digits(s, 17, 2);
  if (!y || !mo || !d || !h || !mi || !se || *h > 23 || *mi > 59 || *se > 59) return std::nullopt;
  year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  if (!date.ok()) return std::nullopt;
  return sys_seconds{sys_days{date}} + hours{*h} + minutes{*mi} + seconds{*se};
}

std::string format_scan(std::chrono::sys_seconds t) {
  using namespace std::chrono;
  const auto day_start = floor<days>(t);
  const year_month_day date{day_start};
  const hh_mm_ss time{t - day_start};
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return buffer;
}

}  // namespace

std::optional<std::string> scan_minus_minutes(std::string_view scanned_at, int64_t minutes) {
  using namespace std::chrono;
  auto scan = parse_scan(scanned_at);
  if (!scan) return std::nullopt;
  const sys_seconds earliest{sys_days{year{0} / January / 1}};
  // A window longer than the whole calendar reaches back to its start.
  const int64_t room = (*scan - earliest).count() / 60;
  if (minutes >= room) return format_scan(earliest);
  return format_scan(*scan - std::chrono::minutes{minutes});
}

MemberSummary member_summary(db::StatementCache& sql, std::string_view member_id) {
  auto row = sql.query_row(
      "SELECT full_name, member_code,\n"
      "                (SELECT MAX(end_date) FROM member_subscriptions WHERE member_id = m.id AND status = 'ACTIVE')\n"
      "         FROM members m WHERE id = ?1",
      member_id);
  return MemberSummary{db::text(*row, 0), db::text(*row, 1), db::opt_text(*row, 2)};
}

bool is_repeat_scan(db::StatementCache& sql, std::string_view member_id, std::string_view scanned_at) {
  const int64_t window = read_repeat_window(sql.connection());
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
  const TenantBranch gym = current_tenant_branch(sql.connection());
  const std::string date(scanned_at.substr(0, 10));
  std::string member_status;
  {
    auto row = sql.query_row("SELECT status FROM members WHERE id = ?1", member_id);
    member_status = db::text(*row, 0);
  }
  std::string access;
  if (member_status == "INACTIVE") {
    access = "MEMBER_INACTIVE";
  } else if (member_status == "SUSPENDED") {
    access = "MEMBER_SUSPENDED";
  } else {
    const bool covered = sql.scalar_integer(
                             "SELECT EXISTS(SELECT 1 FROM member_subscriptions WHERE member_id = ?1 AND status = "
                             "'ACTIVE' AND start_date <= ?2 AND end_date >= ?2)",
                             member_id, date) != 0;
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
