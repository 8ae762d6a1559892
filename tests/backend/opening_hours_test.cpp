/*
 * Drives the opening-hours commands through TestApp and checks what they store and report. A fresh
 * database reports a fixed default week. A saved week is stored compact and sorted with Sunday
 * (day 0) first. A bad week is refused with its first broken rule, and an unreadable stored text
 * reads as the default. Helpers build weeks as ordered JSON so dumped text can be compared with
 * stored text character for character, and count the audit rows a save leaves. Each test makes its
 * own TestApp, signs in with a role, then calls commands through ok or err.
 */
#include <gtest/gtest.h>

#include "db/meta.hpp"
#include "support/test_app.hpp"

using namespace ombrelin;
using nlohmann::json;
using testing_support::TestApp;

namespace {

// Ordered, so that texts built here match the stored key order.
using Week = nlohmann::ordered_json;

// Keys go in the order day, open, close, closed, and since Week is ordered_json, dump() keeps that
// order, which the text comparisons rely on.
Week day(int d, const char* open, const char* close, bool closed = false) {
  return {{"day", d}, {"open", open}, {"close", close}, {"closed", closed}};
}

// Monday first, Sunday last: the order a week is usually typed in.
Week monday_first_week() {
  Week week = Week::array();
  // Days 1 to 6 are open 05:30–21:00, and Sunday is appended last as closed with equal open and
  // close times.
  for (int d = 1; d <= 6; ++d) week.push_back(day(d, "05:30", "21:00"));
  week.push_back(day(0, "08:00", "08:00", true));
  return week;
}

// Exact dump expected when nothing usable is stored: Sunday 07:00–12:00, other days 06:00–22:00,
// none closed, no spaces.
const char* kDefaultWeek =
    R"([{"day":0,"open":"07:00","close":"12:00","closed":false},)"
    R"({"day":1,"open":"06:00","close":"22:00","closed":false},)"
    R"({"day":2,"open":"06:00","close":"22:00","closed":false},)"
    R"({"day":3,"open":"06:00","close":"22:00","closed":false},)"
    R"({"day":4,"open":"06:00","close":"22:00","closed":false},)"
    R"({"day":5,"open":"06:00","close":"22:00","closed":false},)"
    R"({"day":6,"open":"06:00","close":"22:00","closed":false}])";

// A successful save writes one UPDATE row on entity 'settings' with no entity id and details
// 'opening hours', so refused saves must leave this count at zero.
int64_t opening_hours_audit_rows(TestApp& t) {
  auto conn = t.db();
  return db::scalar_integer(*conn,
                            "SELECT COUNT(*) FROM audit_log WHERE action = 'UPDATE' AND entity = 'settings' "
                            "AND entity_id IS NULL AND details = 'opening hours'");
}

}  // namespace

TEST(OpeningHours, FreshDatabaseReportsTheDefaultWeek) {
  TestApp t;
  t.sign_in_as("TRAINER");
  EXPECT_EQ(t.ok("get_opening_hours").dump(), kDefaultWeek);
}

TEST(OpeningHours, SavedWeekIsStoredCompactInDayOrder) {
  TestApp t;
  t.sign_in_as("MANAGER");
  t.ok("save_opening_hours", {{"days", monday_first_week()}});
  std::string stored;
  {
    auto conn = t.db();
    // value() throws bad_optional_access if nothing was stored, failing the test; the braces
    // release the connection before later commands run.
    stored = read_app_meta(*conn, "opening_hours").value();
  }
  // rfind(prefix, 0) == 0 is a starts-with test, so Sunday must lead although the week was sent
  // Monday first.
  EXPECT_EQ(stored.rfind(R"([{"day":0,"open":")", 0), 0u) << stored;
  // No space anywhere means compact text, which is what lets it equal the dump of
  // get_opening_hours on the next line.
  EXPECT_EQ(stored.find(' '), std::string::npos);
  EXPECT_EQ(stored, t.ok("get_opening_hours").dump());
  auto week = t.ok("get_opening_hours");
  for (int d = 0; d < 7; ++d) EXPECT_EQ(week[d]["day"], d);
  // Equal times are kept for Sunday because it is closed, while the same pair on an open day is
  // refused in the next test.
  EXPECT_EQ(week[0], day(0, "08:00", "08:00", true));
  EXPECT_EQ(opening_hours_audit_rows(t), 1);
}

TEST(OpeningHours, BadWeeksAreRefusedWithTheFirstFault) {
  TestApp t;
  t.sign_in_as("OWNER");
  // Replaces one entry of an otherwise valid week so each case breaks a single rule.
  auto week_with = [](std::size_t index, json entry) {
    json w = monday_first_week();
    w[index] = std::move(entry);
    return w;
  };
  auto eight_days = monday_first_week();
  // Eight entries with Wednesday twice get the repeat message, not the count message.
  eight_days.push_back(day(3, "06:00", "22:00"));
  auto six_days = monday_first_week();
  six_days.erase(six_days.begin());
  auto bad_time_then_repeat = monday_first_week();
  // Monday twice and Tuesday missing, but the bad time in the first entry is what gets reported.
  bad_time_then_repeat[0] = day(1, "6:00", "22:00");
  bad_time_then_repeat[1] = day(1, "06:00", "22:00");

  struct Case {
    json days;
    const char* message;
  };
  // "6:00" lacks the leading zero, "24:00" and "06:60" are out of range and "22:00:00" has
  // seconds, so each gets the format message.
  const Case cases[] = {
      {json::array(), "Set hours for all seven days."},
      {six_days, "Set hours for all seven days."},
      {eight_days, "Each day of the week must appear once."},
      {week_with(0, day(7, "06:00", "22:00")), "Each day of the week must appear once."},
      {week_with(0, day(1, "6:00", "22:00")), "Use times like 06:00."},
      {week_with(0, day(1, "24:00", "23:00")), "Use times like 06:00."},
      {week_with(0, day(1, "06:60", "23:00")), "Use times like 06:00."},
      {week_with(0, day(1, "06:00", "22:00:00")), "Use times like 06:00."},
      {week_with(0, day(1, "06:00", "06:00")), "Closing time must be after opening time."},
      {week_with(0, day(1, "18:00", "06:00")), "Closing time must be after opening time."},
      {bad_time_then_repeat, "Use times like 06:00."},
  };
  for (const auto& c : cases) EXPECT_EQ(t.err("save_opening_hours", {{"days", c.days}}), c.message) << c.days;
  EXPECT_EQ(opening_hours_audit_rows(t), 0);
  // After all refusals the default week still reads back unchanged.
  EXPECT_EQ(t.ok("get_opening_hours").dump(), kDefaultWeek);
}

TEST(OpeningHours, DayOutsideAByteNeverReachesTheCommand) {
  TestApp t;
  t.sign_in_as("OWNER");
  for (int bad : {300, -1}) {
    // 300 and -1 do not fit in a byte, so argument decoding refuses them before the command runs,
    // and only the start of that message is compared.
    auto text = t.err("save_opening_hours", {{"days", json::array({day(bad, "06:00", "22:00")})}});
    EXPECT_EQ(text.rfind("invalid args `days` for command `save_opening_hours`: invalid value: integer", 0), 0u)
        << text;
  }
}

TEST(OpeningHours, UnusableStoredTextsReadAsTheDefaultWeek) {
  TestApp t;
  t.sign_in_as("OWNER");
  Week six = monday_first_week();
  six.erase(six.begin());
  Week repeated = monday_first_week();
  repeated[1]["day"] = 1;  // two Mondays, kept as stored
  struct Case {
    std::string stored;
    std::string expected;
  };
  // Non-JSON text, six days, trailing text after valid JSON and an entry missing fields all read
  // as the default; surrounding whitespace is tolerated, and two Mondays come back as stored.
  const Case cases[] = {
      {"not json", kDefaultWeek},
      {six.dump(), kDefaultWeek},
      {monday_first_week().dump() + " x", kDefaultWeek},
      {R"([{"day":0}])", kDefaultWeek},
      {"  " + repeated.dump() + "\n", repeated.dump()},
  };
  for (const auto& c : cases) {
    {
      auto conn = t.db();
      // Writes app_meta directly, bypassing the save command's checks.
      set_app_meta(*conn, "opening_hours", c.stored);
    }
    EXPECT_EQ(t.ok("get_opening_hours").dump(), c.expected) << c.stored;
  }
}

// Without sign-in both commands ask to sign in again, and a TRAINER may read but not save, with no
// audit row left.
TEST(OpeningHours, OnlyOwnersAndManagersSave) {
  TestApp t;
  EXPECT_EQ(t.err("get_opening_hours"), "Please sign in again.");
  EXPECT_EQ(t.err("save_opening_hours", {{"days", monday_first_week()}}), "Please sign in again.");
  t.sign_in_as("TRAINER");
  EXPECT_EQ(t.err("save_opening_hours", {{"days", monday_first_week()}}), "You do not have permission to do this.");
  EXPECT_EQ(opening_hours_audit_rows(t), 0);
}
