/*
 * Works out a plan's end date and the start date for a renewal from the member's active
 * subscriptions. Any date outside the years 0 to 9999, a count that is too large, or an unknown
 * unit throws the same "Could not calculate the plan end date." message.
 */
#include "payments/plan_dates.hpp"

#include "core/error.hpp"

namespace ombrelin::payments {
namespace {

using namespace std::chrono;

constexpr int kFirstYear = 0;
constexpr int kLastYear = 9999;
// More days or months than that span can never land inside it.
constexpr int64_t kMaxDays = 366LL * (kLastYear - kFirstYear + 1);
constexpr int64_t kMaxMonths = 12LL * (kLastYear - kFirstYear + 1);

[[noreturn]] void cannot_calculate() { throw AppError::msg("Could not calculate the plan end date."); }

Date checked(const Date& date) {
  const int y = static_cast<int>(date.year());
  if (!date.ok() || y < kFirstYear || y > kLastYear) cannot_calculate();
  return date;
}

}  // namespace

std::optional<std::string> latest_active_plan_end(db::Connection& conn, std::string_view member_id) {
  // Dates are stored as YYYY-MM-DD text, so MAX picks the latest one; with no active plan it gives
  // NULL, which becomes none.
  auto row = db::query_row(conn, "SELECT MAX(end_date) FROM member_subscriptions WHERE member_id = ?1 AND status = 'ACTIVE'",
                           member_id);
  return db::opt_text(row, 0);
}

Date plan_end_date(const Date& start, int64_t count, std::string_view unit) {
  checked(start);
  if (unit == "DAYS") {
    if (count > kMaxDays || count < -kMaxDays) cannot_calculate();
    // The start counts as day one: 30 DAYS from a start ends 29 days after it.
    return checked(add_days(start, static_cast<int>(count - 1)));
  }
  if (unit == "MONTHS") {
    if (count > kMaxMonths || count < -kMaxMonths) cannot_calculate();
    // The months are added first (clamped to a shorter month), then one day is taken off: a plan
    // of 1 MONTHS starting on the 15th ends on the next month's 14th.
    return checked(add_days(add_months_clamped(start, static_cast<int>(count)), -1));
  }
  cannot_calculate();
}

std::string renewal_start(db::Connection& conn, std::string_view member_id, const std::string& today) {
  auto latest = latest_active_plan_end(conn, member_id);
  // A plan ending today or later makes the renewal start the day after that end; an ended plan, or
  // a stored end that cannot be parsed, makes it start today.
  if (!latest || *latest < today) return today;
  auto end = parse_date(*latest);
  if (!end) return today;
  return format_date(add_days(*end, 1));
}

}  // namespace ombrelin::payments
