// Every text form of a time: what each reader takes, and what the form's
// writer makes of what it read. One table for all of them, so a form that
// reads or writes differently from the others stands out.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"

namespace ombrelin {
namespace {

using namespace std::chrono;

// A form as the table uses it: its reader, then its writer (or a plain
// rendering where the program writes that form nowhere).
struct Form {
  // Only shown in failure messages, so a failing row says which form it belongs to.
  const char* name;
  // Gives the writer's rendering of what the reader took, or nullopt when the reader refuses the
  // text; a row's `written` is compared against this.
  std::function<std::optional<std::string>(std::string_view)> reread;
};

// Pads to two digits for the time-of-day rendering, so 5 gives "05" and 59 gives "59"; 10 and
// above are written unchanged.
std::string two(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

const Form kDate{"date", [](std::string_view t) -> std::optional<std::string> {
                   // A date is read and written by its own pair, so a refused spelling such as
                   // "2025-3-1" or a leading space never reaches format_date.
                   if (auto d = parse_date(t)) return format_date(*d);
                   return std::nullopt;
                 }};
const Form kMonth{"month", [](std::string_view t) -> std::optional<std::string> {
                    // The month has no writer of its own, so it takes day 1 of the month read and
                    // keeps the first seven characters of the date: "2024-05" becomes 2024-05-01,
                    // then "2024-05-01", then "2024-05".
                    if (auto m = parse_month(t)) return format_date(Date{m->year(), m->month(), day{1}}).substr(0, 7);
                    return std::nullopt;
                  }};
const Form kTimeOfDay{"time of day", [](std::string_view t) -> std::optional<std::string> {
                        // The reader yields minutes since midnight: "06:05" gives 365, and 365 /
                        // 60 = 6 and 365 % 60 = 5 become "06:05".
                        if (auto minutes = parse_time_of_day(t)) return two(*minutes / 60) + ":" + two(*minutes % 60);
                        return std::nullopt;
                      }};
const Form kWall{"wall-clock time", [](std::string_view t) -> std::optional<std::string> {
                   // The wall-clock spelling has a T and no zone. A space, a trailing Z or an
                   // impossible second or day is refused rather than adjusted.
                   if (auto w = parse_wall_time(t)) return format_wall_time(*w);
                   return std::nullopt;
                 }};
const Form kUtc{"UTC instant", [](std::string_view t) -> std::optional<std::string> {
                  // The writer always gives the Z form. "14:00:00.5+05:30" loses its fraction and
                  // has 5:30 taken off, giving 08:30:00Z. "23:30:00-01:00" moves forward an hour
                  // into the next day.
                  if (auto at = parse_utc_timestamp(t)) return utc_timestamp(*at);
                  return std::nullopt;
                }};
const Form kTerminal{"terminal time", [](std::string_view t) -> std::optional<std::string> {
                       // A terminal time is written back in the wall-clock spelling, so its space
                       // becomes a T and a missing seconds field comes back as ":00". The table
                       // also shows the reader refuses years outside 2000 to 2100.
                       if (auto w = parse_terminal_time(t)) return format_wall_time(*w);
                       return std::nullopt;
                     }};
const Form kFileStamp{"file stamp", [](std::string_view t) -> std::optional<std::string> {
                        // The file stamp has no reader of its own. It reads the wall-clock
                        // spelling: "2024-05-01T08:30:05" becomes "20240501-083005".
                        if (auto w = parse_wall_time(t)) return format_file_stamp(*w);
                        return std::nullopt;
                      }};
const Form kHttp{"HTTP date", [](std::string_view t) -> std::optional<std::string> {
                   // Reads a UTC instant and writes the HTTP form, weekday included:
                   // "1994-11-06T08:49:37Z" becomes "Sun, 06 Nov 1994 08:49:37 GMT".
                   if (auto at = parse_utc_timestamp(t)) return format_http_date(*at);
                   return std::nullopt;
                 }};

struct Case {
  // Points at one of the k* forms above; they live for the whole run, so the pointer never
  // dangles.
  const Form* form;
  std::string text;
  std::optional<std::string> written;  // none: the reader refuses the text
};

TEST(Clock, EveryTextFormReadsItsOwnSpellingAndWritesItBack) {
  const std::vector<Case> cases = {
      {&kDate, "2025-03-01", "2025-03-01"},
      {&kDate, "2024-02-29", "2024-02-29"},
      {&kDate, "2025-02-29", std::nullopt},
      {&kDate, "2025-3-1", std::nullopt},
      {&kDate, " 2025-03-01", std::nullopt},
      {&kDate, "2025-03-01T00:00:00", std::nullopt},
      {&kMonth, "2024-05", "2024-05"},
      {&kMonth, "2024-13", std::nullopt},
      {&kMonth, "2024-5", std::nullopt},
      {&kTimeOfDay, "06:05", "06:05"},
      {&kTimeOfDay, "23:59", "23:59"},
      {&kTimeOfDay, "24:00", std::nullopt},
      {&kTimeOfDay, "06:60", std::nullopt},
      {&kTimeOfDay, "6:00", std::nullopt},
      {&kWall, "2024-05-01T08:30:59", "2024-05-01T08:30:59"},
      {&kWall, "2024-05-01T08:30:60", std::nullopt},
      {&kWall, "2024-05-01 08:30:00", std::nullopt},
      {&kWall, "2024-05-01T08:30:00Z", std::nullopt},
      {&kWall, "2024-02-30T08:30:00", std::nullopt},
      {&kUtc, "2024-05-01T08:30:00Z", "2024-05-01T08:30:00Z"},
      // Another program's spelling: any offset, a fraction, lower-case letters.
      {&kUtc, "2024-05-01t14:00:00.5+05:30", "2024-05-01T08:30:00Z"},
      {&kUtc, "2024-05-01T23:30:00-01:00", "2024-05-02T00:30:00Z"},
      {&kUtc, "2024-05-01T08:30:00", std::nullopt},
      {&kUtc, "2024-05-01T08:30:00.Z", std::nullopt},
      {&kUtc, "2024-05-01T08:30:00+5:30", std::nullopt},
      {&kUtc, "2024-05-01T08:30:00Zjunk", std::nullopt},
      {&kTerminal, "2024-05-01 08:30:15", "2024-05-01T08:30:15"},
      {&kTerminal, "2024-05-01T08:30", "2024-05-01T08:30:00"},
      {&kTerminal, "1999-12-31 23:59:59", std::nullopt},
      {&kTerminal, "2101-01-01 00:00:00", std::nullopt},
      {&kTerminal, "2024-5-01 08:30:00", std::nullopt},
      {&kTerminal, "2024-04-31 08:30:00", std::nullopt},
      {&kTerminal, "2024-05-01 8:30:00", std::nullopt},
      {&kTerminal, "2024-05-01 08:30:00:00", std::nullopt},
      {&kFileStamp, "2024-05-01T08:30:05", "20240501-083005"},
      {&kHttp, "1994-11-06T08:49:37Z", "Sun, 06 Nov 1994 08:49:37 GMT"},
      {&kHttp, "2024-02-29T23:05:09Z", "Thu, 29 Feb 2024 23:05:09 GMT"},
  };
  // EXPECT rather than ASSERT, so every row is checked and each mismatch is reported with its form
  // and text.
  for (const Case& c : cases) {
    EXPECT_EQ(c.form->reread(c.text), c.written) << c.form->name << ": " << c.text;
  }
}

TEST(Clock, UtcInstantsAreCutToWholeSeconds) {
  // 999 ms past 08:30:59. The expected text keeps :59 rather than rounding up to 08:31:00, so the
  // writer truncates.
  const auto at = sys_days{2024y / May / 1} + 8h + 30min + 59s + 999ms;
  EXPECT_EQ(utc_timestamp(at), "2024-05-01T08:30:59Z");
}

TEST(Clock, ReadingsOfTheClockAgreeWithEachOther) {
  // Taken around one another: they may straddle midnight, never more.
  const std::string before = local_today();
  // Read between two readings of the date. If midnight passes between the calls, `before` and
  // `after` differ and the timestamp may start with either.
  const std::string now = local_now_timestamp();
  const std::string after = local_today();
  // The local timestamp must be in the wall-clock spelling parse_wall_time accepts; ASSERT stops
  // here before the prefix check, which would mean little otherwise.
  ASSERT_TRUE(parse_wall_time(now)) << now;
  EXPECT_TRUE(now.starts_with(before) || now.starts_with(after)) << now;
  // 10 characters is the YYYY-MM-DD length format_date writes.
  EXPECT_EQ(format_date(today_date()).size(), 10u);
  // The UTC clock's output must be readable by the UTC reader, closing the loop between the two.
  EXPECT_TRUE(parse_utc_timestamp(now_timestamp()));
}

}  // namespace
}  // namespace ombrelin
