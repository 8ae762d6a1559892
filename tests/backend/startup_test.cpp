/*
 * Tests the startup sequence: which stages are done, the progress shown on the splash, and when
 * the splash closes and the main window appears. The closing-rule tests replace the clock and
 * timers with VirtualTime, which gives Startup a StartupDriver whose run_after only queues tasks.
 * advance_to then runs those tasks in due order, so a whole startup, with its delays and its
 * safety timer, runs at once and the same way every time. TimedShell records the virtual time of
 * each show_main_window call. The command tests go through TestApp instead, where opening the app
 * already completes the database and backup stages.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "state/startup.hpp"
#include "support/fake_shell.hpp"
#include "support/gym_fixture.hpp"
#include "support/test_app.hpp"

using namespace ombrelin;
using namespace std::chrono_literals;
using testing_support::FakeShell;
using testing_support::TestApp;

namespace {

using Clock = Startup::Clock;

// A clock and timers that move only when the test says so.
class VirtualTime {
 public:
  Clock::time_point start() const { return start_; }
  Clock::time_point now() const { return now_; }
  // Time since start_. This is what TimedShell records and what the cases compare against.
  Clock::duration elapsed() const { return now_ - start_; }

  // The lambdas capture this, so the VirtualTime must outlive the driver and every task it queues.
  // run_after schedules relative to the virtual now, never the real clock.
  StartupDriver driver(ShellHandle& shell) {
    return StartupDriver{
        .now = [this] { return now_; },
        .run_after = [this](Clock::duration delay,
                            std::function<void()> task) { due_.emplace(now_ + delay, std::move(task)); },
        .shell = &shell,
    };
  }

  // Runs every timer due until `at`, in time order, then stops there.
  void advance_to(Clock::duration at) {
    // at is an offset from start_, not an absolute time. Each task runs with now_ set to its own
    // due time, so any timer it schedules is measured from there. A timer queued by a task that
    // falls due before until runs in this same call.
    const auto until = start_ + at;
    while (!due_.empty() && due_.begin()->first <= until) {
      auto next = due_.begin();
      now_ = next->first;
      // The task is moved out and its entry erased before it runs, so a task that queues further
      // timers works on a map that no longer holds it.
      auto task = std::move(next->second);
      due_.erase(next);
      task();
    }
    now_ = until;
  }

 private:
  // A fixed start point; only differences from it are ever compared.
  Clock::time_point start_ = Clock::time_point(1000h);
  Clock::time_point now_ = start_;
  // Pending tasks keyed by due time. Equal keys keep insertion order, so tasks due together run in
  // the order they were queued.
  std::multimap<Clock::time_point, std::function<void()>> due_;
};

// Notes the virtual time at which the main window was shown.
class TimedShell : public FakeShell {
 public:
  explicit TimedShell(const VirtualTime& time) : time_(time) {}
  // Records the time first, then lets FakeShell do its usual bookkeeping.
  void show_main_window() override {
    shown_at.push_back(time_.elapsed());
    FakeShell::show_main_window();
  }
  std::vector<Clock::duration> shown_at;

 private:
  const VirtualTime& time_;
};

// Position i here pairs with stage_times[i] in the closing-rule cases.
constexpr StartupStage kStages[] = {StartupStage::Database, StartupStage::Backup, StartupStage::Gateway,
                                    StartupStage::Workspace, StartupStage::Interface};

}  // namespace

// The expected times follow splash_close_delay, max(6.5 s − elapsed, 1.2 s), counted from the last
// stage. With all stages at 2 s, the delay is 4.5 s and the window shows at 6.5 s. A last stage at
// 5.8 s gets the 1.2 s floor and shows at 7.0 s, and one at 10 s shows at 11.2 s. When a stage
// never reports, the splash is closed by the safety timer, at 25 s.
TEST(StartupClosingRule, MainWindowShowsBySixAndAHalfSecondsAndOneAndAFifthAfterTheLastStage) {
  struct Case {
    const char* name;
    std::vector<std::optional<Clock::duration>> stage_times;  // per stage; none: never reported
    Clock::duration shown_at;
  };
  const Case cases[] = {
      {"all stages at 2.0 s", {2s, 2s, 2s, 2s, 2s}, 6500ms},
      {"last stage at 5.8 s", {1s, 2s, 3s, 4s, 5800ms}, 7000ms},
      {"last stage at 10 s", {1s, 1s, 10s, 2s, 3s}, 11200ms},
      {"a stage that never reports", {1s, 1s, std::nullopt, 2s, 3s}, 25s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualTime time;
    TimedShell shell(time);
    Startup startup(true, time.start());
    const StartupDriver driver = time.driver(shell);
    start_splash_safety_timer(startup, driver);

    // The multimap orders the reports by time, so stages are marked in time order rather than
    // kStages order, as in the case where the gateway reports last at 10 s.
    std::multimap<Clock::duration, StartupStage> reports;
    for (std::size_t i = 0; i < c.stage_times.size(); ++i) {
      if (c.stage_times[i]) reports.emplace(*c.stage_times[i], kStages[i]);
    }
    for (const auto& [at, stage] : reports) {
      time.advance_to(at);
      mark_startup_stage(startup, driver, stage);
    }
    // Running on to 60 s lets every remaining timer fire, including the safety timer, which must
    // then have no further effect.
    time.advance_to(60s);

    ASSERT_EQ(shell.shown_at.size(), 1u) << "the main window is shown once, by the first close";
    EXPECT_EQ(shell.shown_at[0], c.shown_at);
    EXPECT_EQ(shell.closed_windows(), std::vector<std::string>{"splash"});
  }
}

// Worked rule: 6.5 s minus the elapsed time, never below 1.2 s. At 5.3 s the two values agree; at
// 5.8 s and at 30 s the floor applies.
TEST(StartupClosingRule, CloseDelayFollowsTheRule) {
  EXPECT_EQ(splash_close_delay(0ms), 6500ms);
  EXPECT_EQ(splash_close_delay(2s), 4500ms);
  EXPECT_EQ(splash_close_delay(5300ms), 1200ms);
  EXPECT_EQ(splash_close_delay(5800ms), 1200ms);
  EXPECT_EQ(splash_close_delay(30s), 1200ms);
}

// With false as the first argument, Startup never shows the main window, yet the splash still
// closes exactly once.
TEST(StartupClosingRule, MinimisedStartShowsNothingButStillClosesTheSplashOnce) {
  VirtualTime time;
  TimedShell shell(time);
  Startup startup(false, time.start());
  const StartupDriver driver = time.driver(shell);
  start_splash_safety_timer(startup, driver);
  for (StartupStage stage : kStages) mark_startup_stage(startup, driver, stage);
  time.advance_to(60s);
  EXPECT_TRUE(shell.shown_at.empty());
  EXPECT_EQ(shell.closed_windows(), std::vector<std::string>{"splash"});
}

// Three things try to close the splash: the close scheduled when the last stage is marked, a
// second close queued 1 s later, and the safety timer. Only one of them takes effect.
TEST(StartupClosingRule, TwoDelayedClosesAndTheSafetyTimerActOnce) {
  VirtualTime time;
  TimedShell shell(time);
  Startup startup(true, time.start());
  const StartupDriver driver = time.driver(shell);
  start_splash_safety_timer(startup, driver);
  for (StartupStage stage : kStages) mark_startup_stage(startup, driver, stage);
  // Another caller that also saw the finished state schedules a second close.
  driver.run_after(1s, [&] { close_splash(startup, shell); });
  time.advance_to(60s);
  EXPECT_EQ(shell.shown_at.size(), 1u);
  EXPECT_EQ(shell.closed_windows().size(), 1u);
}

// Marking a stage that is already done sends nothing. The label names the first stage not yet
// done, so after Database and then Workspace, both events still name the backup step.
TEST(StartupProgressEvents, EachStageSendsOneRecordToTheSplashOnly) {
  VirtualTime time;
  FakeShell shell;
  Startup startup(true, time.start());
  const StartupDriver driver = time.driver(shell);

  mark_startup_stage(startup, driver, StartupStage::Database);
  mark_startup_stage(startup, driver, StartupStage::Database);  // reported once only
  mark_startup_stage(startup, driver, StartupStage::Workspace);

  const auto events = shell.events();
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events) {
    EXPECT_EQ(e.window, "splash");
    EXPECT_EQ(e.name, "startup://progress");
  }
  EXPECT_EQ(events[0].payload.dump(),
            R"({"done":1,"total":5,"label":"Checking today’s backup…","finished":false})");
  EXPECT_EQ(events[1].payload.dump(),
            R"({"done":2,"total":5,"label":"Checking today’s backup…","finished":false})");
}

// set_done returns true when a stage is newly marked. The first label names the database, each
// later label names the next undone stage, and finished turns true only with the fifth stage.
TEST(StartupProgressEvents, LabelIsTheFirstStageNotDoneThenReady) {
  Startup startup(true);
  const std::pair<StartupStage, const char*> steps[] = {
      {StartupStage::Database, "Checking today\u2019s backup\u2026"},
      {StartupStage::Backup, "Starting fingerprint attendance\u2026"},
      {StartupStage::Gateway, "Loading your gym settings\u2026"},
      {StartupStage::Workspace, "Preparing your workspace\u2026"},
      {StartupStage::Interface, "Ready"},
  };
  EXPECT_EQ(startup.snapshot().label, "Opening your gym database\u2026");
  int done = 0;
  for (const auto& [stage, label] : steps) {
    ASSERT_TRUE(startup.set_done(stage));
    const StartupProgress p = startup.snapshot();
    EXPECT_EQ(p.done, ++done);
    EXPECT_EQ(p.total, 5);
    EXPECT_EQ(p.label, label);
    EXPECT_EQ(p.finished, done == 5);
  }
}

// clear_events drops the events sent while the app was opening, so only this test's events are
// counted. The three stages the app reports itself are refused, leaving done at 2 with no event,
// and a repeated WORKSPACE report sends nothing.
TEST(StartupCommands, PageReportsOnlyItsOwnTwoStages) {
  TestApp t;  // DATABASE and BACKUP are done by opening
  t.shell().clear_events();
  for (const char* stage : {"DATABASE", "BACKUP", "GATEWAY"}) {
    EXPECT_EQ(t.err("startup_report", {{"stage", stage}}), "This startup step is reported by the app itself.");
  }
  EXPECT_EQ(t.ok("startup_status")["done"], 2);
  EXPECT_TRUE(t.shell().events().empty());

  EXPECT_EQ(t.ok("startup_report", {{"stage", "WORKSPACE"}}), nullptr);
  EXPECT_EQ(t.ok("startup_report", {{"stage", "WORKSPACE"}}), nullptr);  // again: no change, no event
  EXPECT_EQ(t.shell().events_named("startup://progress").size(), 1u);
  EXPECT_EQ(t.ok("startup_report", {{"stage", "INTERFACE"}}), nullptr);

  // The gateway has not reported: its label is what the splash shows.
  const auto status = t.ok("startup_status");
  // Four of five stages are done. The label is the gateway's because it is the first stage still
  // open.
  EXPECT_EQ(status.dump(),
            R"({"done":4,"total":5,"label":"Starting fingerprint attendance…","finished":false})");
}

// Here the gateway starts only after the page's two reports, so its report completes the set. The
// status is polled because the report arrives from the gateway's own task.
TEST(StartupCommands, StatusIsReadyOnceTheGatewayReportsLast) {
  TestApp t(/*start_gateway=*/false);
  t.ok("startup_report", {{"stage", "WORKSPACE"}});
  t.ok("startup_report", {{"stage", "INTERFACE"}});
  t.app().start_gateway();  // reports from its own task, once it waits for setup
  nlohmann::ordered_json status;
  testing_support::wait_until([&] {
    status = t.ok("startup_status");
    return status["finished"] == true;
  });
  EXPECT_EQ(status.dump(), R"({"done":5,"total":5,"label":"Ready","finished":true})");
  const auto events = t.shell().events_named("startup://progress");
  ASSERT_FALSE(events.empty());
  // The last progress event carries done 5 as well.
  EXPECT_EQ(events.back().payload["done"], 5);
}

// Stage names must match exactly, so lowercase 'workspace' is refused like an unknown word, and a
// missing stage is refused too. Every refusal comes from argument decoding, and done stays at the
// 2 reached by opening.
TEST(StartupCommands, UnknownStagesAreRefusedBeforeTheCommandRuns) {
  TestApp t;
  struct Case {
    nlohmann::json args;
    std::string error;
  };
  const Case cases[] = {
      {{{"stage", "workspace"}},
       "invalid args `stage` for command `startup_report`: unknown variant `workspace`, expected one of "
       "`DATABASE`, `BACKUP`, `GATEWAY`, `WORKSPACE`, `INTERFACE`"},
      {{{"stage", "LUNCH"}},
       "invalid args `stage` for command `startup_report`: unknown variant `LUNCH`, expected one of "
       "`DATABASE`, `BACKUP`, `GATEWAY`, `WORKSPACE`, `INTERFACE`"},
      {nlohmann::json::object(),
       "invalid args `stage` for command `startup_report`: command startup_report missing required key stage"},
  };
  for (const auto& c : cases) EXPECT_EQ(t.err("startup_report", c.args), c.error) << c.args.dump();
  EXPECT_EQ(t.ok("startup_status")["done"], 2);
}
