#pragma once
// Every text form of a time that the program reads or writes, each with one
// reader and one writer, and the clock's readings in those forms. Stored
// times are compared as text, so a reader of a stored form takes only its
// canonical spelling; forms that other programs write are read as they come.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace ombrelin {

using Date = std::chrono::year_month_day;
// A wall-clock reading with no zone attached (the PC's local time as the
// desk sees it), counted as if it were UTC.
using WallTime = std::chrono::sys_seconds;

// Two ASCII digits from `lowest` to `highest`: each part of a terminal's
// time field.
std::optional<unsigned> parse_two_digits(std::string_view text, unsigned lowest, unsigned highest);

// Dates "YYYY-MM-DD": "2025-03-01" -> the date; "2025-3-1", "2025-02-30",
// " 2025-03-01" -> none.
std::optional<Date> parse_date(std::string_view text);
std::string format_date(const Date& date);

Date add_days(const Date& date, int days);
// Adds calendar months; a day past the end of the target month is clamped
// to its last day (Jan 31 + 1 month = Feb 28/29).
Date add_months_clamped(const Date& date, int months);

// Month keys "YYYY-MM": "2024-05" -> the month; "2024-5", "2024-13",
// " 2024-05" -> none.
std::optional<std::chrono::year_month> parse_month(std::string_view text);

// Times of day "HH:MM" (00:00 to 23:59) -> minutes after midnight; "6:00",
// " 6:00", "24:00", "06:60" -> none.
std::optional<int> parse_time_of_day(std::string_view text);

// Wall-clock times "YYYY-MM-DDTHH:MM:SS", as attendance stores its scans.
std::optional<WallTime> parse_wall_time(std::string_view text);
std::string format_wall_time(WallTime time);

// UTC instants "YYYY-MM-DDTHH:MM:SSZ", whole seconds (cut, not rounded).
// The reader takes any RFC 3339 date-time ("2024-05-01t14:00:00.5+05:30"),
// since a restored copy may have been written by another program; its
// fraction is dropped.
std::optional<std::chrono::system_clock::time_point> parse_utc_timestamp(std::string_view text);
std::string utc_timestamp(std::chrono::system_clock::time_point at);

// The time field of a terminal's attendance line: "YYYY-MM-DD HH:MM[:SS]"
// (or with a T), years 2000 to 2100, every part zero-padded.
std::optional<WallTime> parse_terminal_time(std::string_view text);

// Copy names' stamps "YYYYMMDD-HHMMSS".
std::string format_file_stamp(WallTime time);

// HTTP's Date header, "Sun, 06 Nov 1994 08:49:37 GMT", whatever the locale.
std::string format_http_date(std::chrono::system_clock::time_point at);

// The PC's local wall clock at `at`.
WallTime local_wall_time(std::chrono::system_clock::time_point at);

// The clock's readings in the stored forms: UTC now, local now, local today.
std::string now_timestamp();
std::string local_now_timestamp();
std::string local_today();
Date today_date();

}  // namespace ombrelin
