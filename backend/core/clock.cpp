/*
 * Reads and writes the program's text forms of dates and times on top of std::chrono's civil
 * calendar. Each reader first checks fixed positions and separators, then pulls fixed-width ASCII
 * digits through digits_at. It builds the date through calendar_day, which refuses days that do
 * not exist, and adds the clock parts to it as durations. Writers split a time into its day start
 * and an hh_mm_ss remainder. The system's time zone is read only in local_wall_time, which the
 * local "now" helpers go through.
 */
#include "core/clock.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <vector>

#include "core/text.hpp"

namespace ombrelin {

using namespace std::chrono;

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The number written by `count` ASCII digits from `from`; none when the text
// is shorter or holds anything else there.
std::optional<int> digits_at(std::string_view text, std::size_t from, std::size_t count) {
  // Bounds are checked before any digit is read, so a too-short text gives none rather than
  // reading past its end.
  if (from + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (!is_ascii_digit(text[i])) return std::nullopt;
    // Callers here ask for at most four digits, so the value stays far inside int's range.
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

std::optional<Date> calendar_day(int y, int m, int d) {
  const Date date{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  // ok() refuses dates such as 2025-02-30 or month 13, which the constructor itself accepts.
  if (!date.ok()) return std::nullopt;
  return date;
}

WallTime wall_time_of(const Date& date, int hours, int minutes, int seconds_) {
  // The parts are added, not range-checked, so callers check them first. parse_wall_time passes
  // the whole minute of day as minutes with zero hours.
  return sys_days{date} + std::chrono::hours{hours} + std::chrono::minutes{minutes} + seconds{seconds_};
}

// The fraction, then "Z" or "+HH:MM" / "-HH:MM" closing an RFC 3339 text
// from `at`; the offset east of UTC, or none.
std::optional<seconds> rfc3339_offset(std::string_view t, std::size_t at) {
  std::size_t i = at;
  if (i < t.size() && t[i] == '.') {
    const std::size_t digits_from = ++i;
    while (i < t.size() && is_ascii_digit(t[i])) ++i;
    // A dot needs at least one digit after it. The digits are skipped, since the result keeps
    // whole seconds.
    if (i == digits_from) return std::nullopt;
  }
  seconds offset{0};
  if (i < t.size() && (t[i] == 'Z' || t[i] == 'z')) {
    ++i;
  } else if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    // For "+05:30" at i, the digits sit at i+1 and i+4 and the colon at i+3. That gives an offset
    // of 5 h 30 min.
    auto oh = digits_at(t, i + 1, 2), om = digits_at(t, i + 4, 2);
    if (!oh || !om || i + 3 >= t.size() || t[i + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    offset = hours{*oh} + minutes{*om};
    if (t[i] == '-') offset = -offset;
    i += 6;
  } else {
    return std::nullopt;
  }
  // Any text after the offset makes the whole timestamp invalid.
  if (i != t.size()) return std::nullopt;
  return offset;
}

}  // namespace

std::optional<unsigned> parse_two_digits(std::string_view text, unsigned lowest, unsigned highest) {
  // Exactly two characters, so "5" or " 5" is refused even when its value is in range.
  if (text.size() != 2) return std::nullopt;
  const auto value = digits_at(text, 0, 2);
  if (!value || static_cast<unsigned>(*value) < lowest || static_cast<unsigned>(*value) > highest) {
    return std::nullopt;
  }
  return static_cast<unsigned>(*value);
}

std::optional<Date> parse_date(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  auto y = digits_at(t, 0, 4), m = digits_at(t, 5, 2), d = digits_at(t, 8, 2);
  if (!y || !m || !d) return std::nullopt;
  return calendar_day(*y, *m, *d);
}

std::string format_date(const Date& date) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return buffer;
}

Date add_days(const Date& date, int days) { return Date{sys_days{date} + std::chrono::days{days}}; }

Date add_months_clamped(const Date& date, int count) {
  // year_month arithmetic carries across years: 2024-11 plus 3 months is 2025-02. The day is then
  // capped, so 2024-01-31 plus 1 month gives 2024-02-29.
  year_month ym = year_month{date.year(), date.month()} + months{count};
  auto last = year_month_day_last{ym.year(), month_day_last{ym.month()}}.day();
  return Date{ym.year(), ym.month(), std::min(date.day(), last)};
}

std::optional<year_month> parse_month(std::string_view t) {
  if (t.size() != 7) return std::nullopt;
  // Reuses parse_date's digit, separator and month checks by completing the month to its first
  // day: "2024-05" becomes "2024-05-01".
  auto first_day = parse_date(std::string(t) + "-01");
  if (!first_day) return std::nullopt;
  return year_month{first_day->year(), first_day->month()};
}

std::optional<int> parse_time_of_day(std::string_view t) {
  if (t.size() != 5 || t[2] != ':') return std::nullopt;
  auto hours = digits_at(t, 0, 2), minutes = digits_at(t, 3, 2);
  if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  // For example, "06:30" gives 390.
  return *hours * 60 + *minutes;
}

std::optional<WallTime> parse_wall_time(std::string_view s) {
  if (s.size() != 19 || s[10] != 'T' || s[16] != ':') return std::nullopt;
  const auto date = parse_date(s.substr(0, 10));
  const auto minute_of_day = parse_time_of_day(s.substr(11, 5));
  const auto second = digits_at(s, 17, 2);
  if (!date || !minute_of_day || !second || *second > 59) return std::nullopt;
  // "2025-03-01T06:30:15" becomes that day plus 390 minutes and 15 seconds.
  return wall_time_of(*date, 0, *minute_of_day, *second);
}

std::string format_wall_time(WallTime time) {
  // floor rounds toward earlier times, so a time before 1970 still lands on its own day.
  const auto day_start = floor<days>(time);
  const hh_mm_ss clock{time - day_start};
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "T%02d:%02d:%02d", static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
  return format_date(year_month_day{day_start}) + buffer;
}

std::optional<system_clock::time_point> parse_utc_timestamp(std::string_view t) {
  // Twenty characters is the shortest date-time this accepts: nineteen for date and time, then
  // "Z".
  if (t.size() < 20 || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != 't') || t[13] != ':' ||
      t[16] != ':') {
    return std::nullopt;
  }
  auto y = digits_at(t, 0, 4), mo = digits_at(t, 5, 2), d = digits_at(t, 8, 2), h = digits_at(t, 11, 2),
       mi = digits_at(t, 14, 2), s = digits_at(t, 17, 2);
  // A second of 60 is let through for leap seconds; it is added as 60 seconds and lands on the
  // next minute.
  if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
  const auto date = calendar_day(*y, *mo, *d);
  if (!date) return std::nullopt;
  const auto offset = rfc3339_offset(t, 19);
  if (!offset) return std::nullopt;
  // The offset east of UTC is subtracted: 14:00+05:30 is 08:30 UTC.
  return system_clock::time_point{wall_time_of(*date, *h, *mi, *s) - *offset};
}

// floor cuts any fraction of a second rather than rounding it.
std::string utc_timestamp(system_clock::time_point at) { return format_wall_time(floor<seconds>(at)) + "Z"; }

std::optional<WallTime> parse_terminal_time(std::string_view field) {
  auto split_at = field.find(' ');
  // A space is looked for first, and a T only when the field has no space.
  if (split_at == std::string_view::npos) split_at = field.find('T');
  if (split_at == std::string_view::npos) return std::nullopt;

  const auto date = split_text(field.substr(0, split_at), '-');
  // digits_at reads only the first four characters, so without the size check a year part such as
  // "20255" would pass.
  if (date.size() != 3 || date[0].size() != 4) return std::nullopt;
  const auto year = digits_at(date[0], 0, 4);
  const auto month = parse_two_digits(date[1], 1, 12);
  if (!year || *year < 2000 || *year > 2100 || !month) return std::nullopt;
  const auto day = parse_two_digits(date[2], 1, 31);
  if (!day) return std::nullopt;
  // parse_two_digits lets any day up to 31 through; this refuses 31 in a 30-day month or February
  // 29 outside leap years.
  const auto calendar = calendar_day(*year, static_cast<int>(*month), static_cast<int>(*day));
  if (!calendar) return std::nullopt;

  const auto time = split_text(field.substr(split_at + 1), ':');
  if (time.size() != 2 && time.size() != 3) return std::nullopt;
  const auto hour = parse_two_digits(time[0], 0, 23);
  const auto minute = parse_two_digits(time[1], 0, 59);
  // A time without seconds counts them as zero.
  const auto second = time.size() == 3 ? parse_two_digits(time[2], 0, 59) : std::optional<unsigned>(0);
  if (!hour || !minute || !second) return std::nullopt;
  return wall_time_of(*calendar, static_cast<int>(*hour), static_cast<int>(*minute), static_cast<int>(*second));
}

std::string format_file_stamp(WallTime time) {
  const std::string wall = format_wall_time(time);
  // "YYYY-MM-DDTHH:MM:SS" without its separators, the T as a dash.
  std::string stamp;
  // For example, "2025-03-01T06:30:15" becomes "20250301-063015".
  for (char c : wall) {
    if (c == 'T') {
      stamp.push_back('-');
    } else if (c != '-' && c != ':') {
      stamp.push_back(c);
    }
  }
  return stamp;
}

std::string format_http_date(system_clock::time_point at) {
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto time = floor<seconds>(at);
  const auto day_start = floor<days>(time);
  const year_month_day date{day_start};
  const hh_mm_ss clock{time - day_start};
  const weekday week_day{day_start};
  char buffer[40];
  // c_encoding() counts Sunday as 0, which matches kDays' order. Months are shifted down by one to
  // index kMonths.
  std::snprintf(buffer, sizeof buffer, "%s, %02u %s %04d %02d:%02d:%02d GMT", kDays[week_day.c_encoding()],
                static_cast<unsigned>(date.day()), kMonths[static_cast<unsigned>(date.month()) - 1],
                static_cast<int>(date.year()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
  return buffer;
}

WallTime local_wall_time(system_clock::time_point at) {
  const std::time_t t = system_clock::to_time_t(floor<seconds>(at));
  std::tm tm{};
  // localtime_r need not reread the TZ setting itself, so tzset() runs first to pick up a change
  // of zone.
  tzset();
  localtime_r(&t, &tm);
  // tm counts years from 1900 and months from 0.
  const Date date{year{tm.tm_year + 1900}, month{static_cast<unsigned>(tm.tm_mon + 1)},
                  day{static_cast<unsigned>(tm.tm_mday)}};
  return wall_time_of(date, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string now_timestamp() { return utc_timestamp(system_clock::now()); }

std::string local_now_timestamp() { return format_wall_time(local_wall_time(system_clock::now())); }

std::string local_today() { return format_date(today_date()); }

// floor to days keeps only the local date part of the wall time.
Date today_date() { return Date{floor<days>(local_wall_time(system_clock::now()))}; }

}  // namespace ombrelin
