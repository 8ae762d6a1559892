// The dashboard's one call: the day's figures, the check-in trends and
// today's opening hours, all from one read transaction on a read connection.

#include <chrono>

#include "state/app_state.hpp"
#include "attendance/attendance_rows.hpp"
#include "dashboard/commands.hpp"
#include "dashboard/opening_hours.hpp"
#include "dashboard/summary_queries.hpp"
#include "core/clock.hpp"

namespace ombrelin::dashboard {
namespace {

using nlohmann::ordered_json;

// At most this many of today's attendance rows go into "recent".
constexpr int64_t kRecentLimit = 12;

// Oldest day first, today last; days without check-ins count 0.
ordered_json day_counts(db::Connection& conn, const Date& today, int days) {
  // The span ends today and reaches back days - 1 days, so it holds exactly `days` days: for 7,
  // that is today minus 6 through today. check_ins_per_day leaves out days with no check-ins,
  // hence the lookup below.
  const auto counts = check_ins_per_day(conn, format_date(add_days(today, -(days - 1))), format_date(today));
  auto list = ordered_json::array();
  // Counting back down to 0 puts the oldest day first and today last.
  for (int back = days - 1; back >= 0; --back) {
    const std::string day = format_date(add_days(today, -back));
    auto it = counts.find(day);
    list.push_back({{"date", day}, {"count", it == counts.end() ? 0 : it->second}});
  }
  return list;
}

ordered_json todays_hours(db::Connection& conn, const Date& today) {
  // c_encoding numbers Sunday 0 to Saturday 6, the same numbering as OpeningDay::day, so the match
  // below needs no conversion.
  const unsigned weekday = std::chrono::weekday{std::chrono::sys_days{today}}.c_encoding();  // Sunday = 0
  for (const auto& day : load_opening_hours(conn)) {
    if (day.day == weekday) return to_json(day);
  }
  // Null when no entry carries today's number; the result shape marks todayHours nullable for this
  // case.
  return nullptr;
}

}  // namespace

Result dashboard_summary_command(CommandContext& ctx) {
  // Every figure below runs on this one lease, whose read transaction gives them all the same
  // snapshot of the data.
  auto conn = ctx.state().db->read();
  // Today is taken once, so the day, week and month figures all agree even if the clock passes
  // midnight during the call.
  const Date today_value = today_date();
  const std::string today = format_date(today_value);
  // Plans ending from today up to this day, both days included, count as expiring soon in
  // count_members.
  const std::string soon = format_date(add_days(today_value, 7));
  // The first seven characters of the day text serve as the month prefix for
  // collected_with_prefix, which matches paid_at by prefix.
  const std::string month = today.substr(0, 7);

  const MemberCounts members = count_members(*conn, today, soon);
  const int64_t check_ins_today = count_check_ins_on(*conn, today);
  const int64_t unknown_today = count_unknown_punches_on(*conn, today);
  // Payments still pending whose due date is on or before today.
  const PendingPayments pending = pending_payments_due_by(*conn, today);
  const double collected_today = collected_with_prefix(*conn, today);
  const double collected_month = collected_with_prefix(*conn, month);
  auto currency_row = db::query_row(*conn, "SELECT currency FROM tenant LIMIT 1");
  const std::string currency = db::text(currency_row, 0);
  // Each window is its own walk of the days; the 7-day list repeats the last seven entries of the
  // 30-day one.
  ordered_json last30 = day_counts(*conn, today_value, 30);
  ordered_json last7 = day_counts(*conn, today_value, 7);
  ordered_json hours = todays_hours(*conn, today_value);
  // Today serves as both the first and the last day, with no further filter, capped at
  // kRecentLimit rows.
  ordered_json recent = attendance::serialize_attendance_rows(
      attendance::query_attendance_rows(*conn, today, today, std::nullopt, kRecentLimit));

  // These keys must match dashboard_summary_result below, which gives this record's shape.
  return Result{{"totalMembers", members.total},
                {"membersWithPlan", members.with_plan},
                {"expiringSoon", members.expiring_soon},
                {"expired", members.expired},
                {"checkInsToday", check_ins_today},
                {"pendingAmount", pending.amount},
                {"pendingCount", pending.count},
                {"collectedToday", collected_today},
                {"collectedMonth", collected_month},
                {"currency", currency},
                {"recent", std::move(recent)},
                {"last7Days", std::move(last7)},
                {"last30Days", std::move(last30)},
                {"unknownPunchesToday", unknown_today},
                {"todayHours", std::move(hours)},
                {"updateDidNotStart", json_or_null(ctx.state().update_did_not_start)}};
}

shape::Shape dashboard_summary_result() {
  using namespace shape;
  // One DayCount record shape serves both day lists.
  const Shape day_count = record("DayCount", {{"date", text()}, {"count", integer()}});
  return record("DashboardSummary", {{"totalMembers", integer()},
                                     {"membersWithPlan", integer()},
                                     {"expiringSoon", integer()},
                                     {"expired", integer()},
                                     {"checkInsToday", integer()},
                                     {"pendingAmount", number()},
                                     {"pendingCount", integer()},
                                     {"collectedToday", number()},
                                     {"collectedMonth", number()},
                                     {"currency", text()},
                                     {"recent", array_of(attendance::attendance_row_shape())},
                                     {"last7Days", array_of(day_count)},
                                     {"last30Days", array_of(day_count)},
                                     {"unknownPunchesToday", integer()},
                                     {"todayHours", nullable(opening_day_shape())},
                                     {"updateDidNotStart", nullable(text())}});
}

}  // namespace ombrelin::dashboard
