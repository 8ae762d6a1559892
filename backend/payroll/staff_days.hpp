#pragma once
// Staff working days of one month: the terminal's scan days with the owner's
// corrections laid over them. The attendance screen and the payslips read
// the same grid, so a day counts the same on both.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "state/command.hpp"
#include "db/sql.hpp"

namespace ombrelin::payroll {

inline constexpr std::string_view kSourceScan = "SCAN";
inline constexpr std::string_view kSourceCorrection = "CORRECTION";

struct StaffDay {
  std::string id;  // the scan row's id, or the correction's
  std::string work_date;
  std::string first_in;  // "HH:MM"
  std::optional<std::string> last_out;
  int64_t minutes = 0;
  std::string source;
  std::optional<std::string> reason;
};

// One person's days by work date, so they come out in date order.
using PersonDays = std::map<std::string, StaffDay>;
// Found by a user id read in place from a row, without copying it first.
struct UserIdHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view id) const noexcept { return std::hash<std::string_view>{}(id); }
};
// Every person's days of one month, by user id.
using StaffDayGrid = std::unordered_map<std::string, PersonDays, UserIdHash, std::equal_to<>>;

// Minute of the day of "HH:MM" or of the time part of "YYYY-MM-DDTHH:MM:SS";
// none when it does not read.
std::optional<int64_t> minute_of_day(std::string_view text);
// Minutes between check-in and check-out; 0 without a check-out or when the
// check-out is not after the check-in.
int64_t day_minutes(std::string_view first_in, std::optional<std::string_view> last_out);
// The "HH:MM" shown for a time or a full scan timestamp.
std::string time_of_day_text(std::string_view text);

bool is_valid_month(std::string_view month);
// The month key of a "YYYY-MM-DD" date.
std::string month_of_date(std::string_view date);

// The month's grid: scan days, each replaced by the correction of its date.
StaffDayGrid build_staff_day_grid(db::Connection& conn, std::string_view month);

// The day as its answer object; its texts move into it.
Result staff_day_json(StaffDay&& day);
shape::Shape staff_day_shape();

}  // namespace ombrelin::payroll
