#pragma once
// A member's plan state from the latest end of the member's active plans.

#include <optional>
#include <string>
#include <string_view>

namespace ombrelin::members {

// NONE without an active plan; EXPIRED when it ended before today; EXPIRING
// when it ends within today + 7 days; ACTIVE after that. Dates compare as
// "YYYY-MM-DD" text.
std::string plan_state(const std::optional<std::string>& plan_end, const std::string& today);

// The last day of the EXPIRING window that starts today.
std::string expiring_window_end(const std::string& today);

}  // namespace ombrelin::members
