// How often the pages hear of a terminal's contact.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/seen_throttle.hpp"
#include "support/fake_shell.hpp"

using namespace ombrelin;
using namespace std::chrono_literals;
using gateway::SeenThrottle;

namespace {

// One call to admit: the time it comes at, counted from the clock's zero, the terminal's serial,
// whether the terminal is new, and whether admit must answer true.
struct Contact {
  int at_ms;
  std::string serial;
  bool is_new;
  bool announced;
};

struct Case {
  const char* what;
  std::vector<Contact> contacts;
};

}  // namespace

TEST(SeenThrottle, AnnouncesNewTerminalsAlwaysAndKnownOnesOncePerInterval) {
  const std::vector<Case> cases = {
      {"a known terminal shaking hands again and again", {{0, "A", false, true}, {1, "A", false, false}, {4999, "A", false, false}, {5000, "A", false, true}, {5001, "A", false, false}}},
      {"a new terminal right after a known one's announcement", {{0, "A", false, true}, {10, "A", true, true}, {20, "A", false, false}}},
      {"every new terminal, however close together", {{0, "A", true, true}, {0, "B", true, true}, {1, "C", true, true}}},
      {"each terminal has its own interval", {{0, "A", false, true}, {1, "B", false, true}, {2, "A", false, false}, {3, "B", false, false}, {5001, "B", false, true}}},
      {"serials differing in case are two terminals", {{0, "sim1", false, true}, {1, "SIM1", false, true}}},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh clock, pages and throttle, so no interval carries over from
    // one case to the next.
    std::chrono::steady_clock::time_point now{};
    testing_support::FakeShell pages;
    // The injected clock reads `now` by reference, so setting `now` below moves the throttle's
    // time without sleeping.
    SeenThrottle throttle(pages, {.interval = 5000ms, .capacity = 16, .now = [&now] { return now; }});
    for (const Contact& contact : c.contacts) {
      // From the first case: known A at 0 ms is announced, at 4999 ms it is still within the 5000
      // ms interval, at 5000 ms it is announced again, and 5001 ms falls inside that new interval.
      now = std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(contact.at_ms);
      EXPECT_EQ(throttle.admit(contact.serial, contact.is_new), contact.announced)
          << c.what << ": " << contact.serial << " at " << contact.at_ms << " ms";
    }
  }
}

TEST(SeenThrottle, AFloodOfMadeUpSerialsIsBoundedButNewTerminalsStillGetThrough) {
  std::chrono::steady_clock::time_point now{};
  testing_support::FakeShell pages;
  SeenThrottle throttle(pages, {.interval = 5000ms, .capacity = 4, .now = [&now] { return now; }});
  int announced = 0;
  // The clock never moves here, so with capacity 4 only the first four made-up serials are
  // announced and the other 96 are refused.
  for (int i = 0; i < 100; ++i) announced += throttle.admit("FAKE" + std::to_string(i), false);
  EXPECT_EQ(announced, 4);
  // A new terminal gets through even with all four places taken.
  EXPECT_TRUE(throttle.admit("REAL1", true));
  // Once the interval has passed, the quiet ones make room again.
  now += 5000ms;
  // FAKE99 was refused above; with the interval passed it is announced.
  EXPECT_TRUE(throttle.admit("FAKE99", false));
}

TEST(SeenThrottle, OnlyDeviceSeenIsThrottledAndEverythingElsePassesUnchanged) {
  testing_support::FakeShell pages;
  SeenThrottle throttle(pages);
  const nlohmann::ordered_json seen{{"isNew", false}, {"serial", "SIM1"}};
  const nlohmann::ordered_json punch{{"kind", "UNKNOWN_USER"}, {"deviceUserId", "77"}};
  for (int i = 0; i < 3; ++i) {
    // Three identical device:seen events for the known SIM1 reach the pages once; the new SIM2
    // below makes two.
    throttle.emit("device:seen", seen);
    throttle.emit("attendance:punch", punch);
    throttle.emit("device:command", punch);
  }
  throttle.emit("device:seen", nlohmann::ordered_json{{"isNew", true}, {"serial", "SIM2"}});
  EXPECT_EQ(pages.events_named("device:seen").size(), 2u);
  EXPECT_EQ(pages.events_named("attendance:punch").size(), 3u);
  EXPECT_EQ(pages.events_named("device:command").size(), 3u);
  // What reaches the pages is the payload exactly as sent.
  EXPECT_EQ(pages.events_named("device:seen").at(0).payload, seen);
}
