// The read-only lists of the attendance screens: member check-ins of a date
// range and their real number when the list is cut, and the machine user
// numbers whose punches matched nobody.

#include "state/list_answer.hpp"
#include "state/app_state.hpp"
#include "attendance/commands.hpp"
#include "attendance/attendance_rows.hpp"
#include "core/clock.hpp"

namespace ombrelin::attendance {
namespace {

constexpr int64_t kAttendanceLimit = 5000;

// One machine user number that matched nobody, as the link dialog shows it.
struct UnknownPunchRow {
  std::string device_user_id;
  std::string device_serial;  // the greatest serial among its punches
  int64_t punches = 0;
  std::string last_scanned_at;
};

nlohmann::ordered_json to_json(const UnknownPunchRow& row) {
  return {{"deviceUserId", row.device_user_id},
          {"deviceSerial", row.device_serial},
          {"punches", row.punches},
          {"lastScannedAt", row.last_scanned_at}};
}

// An absent or empty day means today; anything else is passed on as given.
std::string day_or_today(const std::optional<std::string>& day, const std::string& today) {
  return day && !day->empty() ? *day : today;
}

}  // namespace

Result list_attendance_command(CommandContext& ctx) {
  auto conn = ctx.state().db->read();
  const std::string today = local_today();
  const std::string from = day_or_today(ctx.args.opt_text("from"), today);
  const std::string to = day_or_today(ctx.args.opt_text("to"), today);
  const auto member_id = ctx.args.opt_text("memberId");
  return answer_text_or_objects(
      ctx, [&] { return attendance_rows_text(*conn, from, to, member_id, kAttendanceLimit); },
      [&] { return attendance_rows_json(*conn, from, to, member_id, kAttendanceLimit); });
}

Result count_attendance_command(CommandContext& ctx) {
  auto conn = ctx.state().db->read();
  const std::string today = local_today();
  const AttendanceCounts counts = count_attendance_rows(*conn, day_or_today(ctx.args.opt_text("from"), today),
                                                        day_or_today(ctx.args.opt_text("to"), today));
  return {{"checkIns", counts.check_ins}, {"members", counts.members}};
}

Result unknown_punches_command(CommandContext& ctx) {
  auto conn = ctx.state().db->read();
  auto s = db::statement(*conn,
                         "SELECT device_user_id, MAX(device_serial), COUNT(*), MAX(scanned_at) FROM device_events\n"
                         "         WHERE match_status = 'UNKNOWN_USER' GROUP BY device_user_id "
                         "ORDER BY MAX(scanned_at) DESC LIMIT 200");
  auto rows = Result::array();
  while (s.executeStep()) {
    rows.push_back(to_json(UnknownPunchRow{db::text(s, 0), db::text(s, 1), db::integer(s, 2), db::text(s, 3)}));
  }
  return rows;
}

shape::Shape list_attendance_result() { return shape::array_of(attendance_row_shape()); }

shape::Shape count_attendance_result() {
  using namespace shape;
  return record("AttendanceCounts", {{"checkIns", integer()}, {"members", integer()}});
}

shape::Shape unknown_punches_result() {
  using namespace shape;
  return array_of(record("UnknownPunchRow", {{"deviceUserId", text()},
                                             {"deviceSerial", text()},
                                             {"punches", integer()},
                                             {"lastScannedAt", text()}}));
}

}  // namespace ombrelin::attendance
