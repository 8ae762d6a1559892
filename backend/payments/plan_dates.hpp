#pragma once
// The dates of a plan: when a renewal starts and on which day a plan ends.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "db/sql.hpp"

namespace ombrelin::payments {

// The latest end date of the member's ACTIVE plans (cancelled ones never count).
std::optional<std::string> latest_active_plan_end(db::Connection& conn, std::string_view member_id);

// The plan's last day: DAYS n ends n - 1 days after the start; MONTHS n ends
// the day before the same day n months later (clamped to the month's end).
// "Could not calculate the plan end date." for another unit or a date beyond
// the years 0000-9999 that the stored text form can hold.
Date plan_end_date(const Date& start, int64_t count, std::string_view unit);

// The first day of a plan sold without a start date: the day after the
// latest active plan when that one has not ended before today, else today.
std::string renewal_start(db::Connection& conn, std::string_view member_id, const std::string& today);

}  // namespace ombrelin::payments
