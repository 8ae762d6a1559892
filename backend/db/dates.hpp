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

// A month key "YYYY-MM": "2024-05" -> the month; "2024-5", "2024-13",
// " 2024-05" -> none. Month keys are compared and sliced as text too.
std::optional<std::chrono::year_month> parse_month(std::string_view text);

// A time of day "HH:MM" (00:00 to 23:59) -> minutes after midnight; "6:00",
// " 6:00", "24:00", "06:60" -> none. Stored times are compared as text, so
// only the zero-padded form is taken.
std::optional<int> parse_time_of_day(std::string_view text);

}  // namespace ombrelin
