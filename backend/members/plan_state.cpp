#include "members/plan_state.hpp"

#include "core/clock.hpp"

namespace ombrelin::members {

namespace {
constexpr int kExpiringDays = 7;
}  // namespace

std::string expiring_window_end(const std::string& today) {
  const auto today_day = parse_date(today);
  // today always comes from local_today; a malformed one leaves no window.
  return today_day ? format_date(add_days(*today_day, kExpiringDays)) : today;
}

std::string plan_state(const std::optional<std::string>& plan_end, const std::string& today) {
  if (!plan_end) return "NONE";
  if (*plan_end < today) return "EXPIRED";
  return *plan_end <= expiring_window_end(today) ? "EXPIRING" : "ACTIVE";
}

}  // namespace ombrelin::members
