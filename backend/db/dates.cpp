/*
 * Reads and writes the database's date and time texts with std::chrono calendar types: each parser
 * checks the exact shape first, then chrono rejects impossible values.
 */
#include "db/dates.hpp"

#include <cstdio>

#include "db/helpers.hpp"

namespace ombrelin {

using namespace std::chrono;

std::optional<Date> parse_date(std::string_view t) {
  // The shape is checked before any digit is read, so the lambda never indexes past the end.
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  auto digits = [&](std::size_t from, std::size_t count) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      value = value * 10 + (t[i] - '0');
    }
    return value;
  };
  auto y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
  if (!y || !m || !d) return std::nullopt;
  Date date{year{*y}, month{static_cast<unsigned>(*m)}, day{static_cast<unsigned>(*d)}};
  // ok() rejects days the month lacks: "2024-02-29" passes, "2025-02-29" does not.
  if (!date.ok()) return std::nullopt;
  return date;
}

std::string format_date(const Date& date) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return buffer;
}

Date add_days(const Date& date, int days) { return Date{sys_days{date} + std::chrono::days{days}}; }

Date add_months_clamped(const Date& date, int count) {
  // 2024-01-31 plus 1 gives 2024-02, whose last day is 29, so the result is 2024-02-29.
  year_month ym = year_month{date.year(), date.month()} + months{count};
  auto last = year_month_day_last{ym.year(), month_day_last{ym.month()}}.day();
  return Date{ym.year(), ym.month(), std::min(date.day(), last)};
}

Date today_date() { return *parse_date(local_today()); }

std::optional<year_month> parse_month(std::string_view t) {
  if (t.size() != 7) return std::nullopt;
  // Appending "-01" reuses parse_date's digit and month checks: "2024-13" becomes "2024-13-01" and
  // fails.
  auto first_day = parse_date(std::string(t) + "-01");
  if (!first_day) return std::nullopt;
  return year_month{first_day->year(), first_day->month()};
}

std::optional<int> parse_time_of_day(std::string_view t) {
  if (t.size() != 5 || t[2] != ':') return std::nullopt;
  for (std::size_t i : {0, 1, 3, 4}) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
  }
  const int hours = (t[0] - '0') * 10 + (t[1] - '0');
  const int minutes = (t[3] - '0') * 10 + (t[4] - '0');
  if (hours > 23 || minutes > 59) return std::nullopt;
  // "06:30" gives 6 * 60 + 30 = 390.
  return hours * 60 + minutes;
}

}  // namespace ombrelin
