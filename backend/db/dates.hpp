#pragma once
// Calendar dates as the database stores them: "YYYY-MM-DD" text. The reader
// is strict: only the canonical ten-character form of a real date passes,
// because stored dates are compared as text.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace ombrelin {

using Date = std::chrono::year_month_day;

// "2025-03-01" -> the date; "2025-3-1", "2025-02-30", " 2025-03-01" -> none.
std::optional<Date> parse_date(std::string_view text);
std::string format_date(const Date& date);

Date add_days(const Date& date, int days);
// Adds calendar months; a day past the end of the target month is clamped
// to its last day (Jan 31 + 1 month = Feb 28/29).
Date add_months_clamped(const Date& date, int months);

// The PC's local date.
Date today_date();

}  // namespace ombrelin
