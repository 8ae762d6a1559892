// Events on their way to the pages: batched, in order, bounded, and never
// holding up the thread that emits them.

#include "event_batcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/command_table.hpp"

namespace ombrelin::shell {
namespace {

using namespace std::chrono_literals;

// A main loop the test turns by hand, on the test's own thread, with a clock
// of its own, and a page that says when it ran a batch only when the test
// lets it.
class FakeMainLoop {
 public:
  EventBatcher::MainLoop hooks() {
    return {.run_after = [this](std::chrono::milliseconds delay, std::function<void()> task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back({now_ + delay, std::move(task)});
    }};
  }
  EventBatcher::Deliver page() {
    return [this](EventBatch batch, std::function<void()> taken) {
      for (auto& event : batch) delivered_.push_back(event);
      batch_sizes_.push_back(batch.size());
      taken_ = std::move(taken);
    };
  }

  // Moves the clock on by `by`, running the tasks that fall due on the way
  // (those they queue in turn too), in the order they fall due. The default
  // covers the batch interval, not the page's time-out.
  void turn(std::chrono::milliseconds by = 100ms) {
    const std::chrono::milliseconds until = now_ + by;
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        auto next = std::min_element(tasks_.begin(), tasks_.end(),
                                     [](const Task& a, const Task& b) { return a.due < b.due; });
        if (next == tasks_.end() || next->due > until) break;
        now_ = std::max(now_, next->due);
        task = std::move(next->task);
        tasks_.erase(next);
      }
      task();
    }
    now_ = until;
  }
  // The page ran the batch it was given last.
  void page_ran() {
    if (auto taken = std::exchange(taken_, nullptr)) taken();
  }

  std::vector<PageEvent> delivered_;
  std::vector<std::size_t> batch_sizes_;

 private:
  struct Task {
    std::chrono::milliseconds due;
    std::function<void()> task;
  };
  std::mutex mutex_;
  std::chrono::milliseconds now_{0};
  std::deque<Task> tasks_;
  std::function<void()> taken_;
};

PageEvent punch(int n) { return {"", "attendance:punch", "{\"n\":" + std::to_string(n) + "}"}; }

int number_of(const PageEvent& event) { return nlohmann::json::parse(event.payload_json).at("n").get<int>(); }

TEST(EventBatcher, EventsOfOneIntervalReachThePageInOneBatchInTheirOrder) {
  FakeMainLoop loop;
  EventBatcher batcher({}, loop.hooks(), loop.page());
  for (int n = 0; n < 50; ++n) batcher.add(punch(n));
  batcher.add({"main", "shell://window-resized", "{\"width\":1000,\"height\":700}"});
  EXPECT_TRUE(loop.delivered_.empty()) << "nothing before the interval ends";
  loop.turn();
  ASSERT_EQ(loop.batch_sizes_, std::vector<std::size_t>{51});
  for (int n = 0; n < 50; ++n) EXPECT_EQ(number_of(loop.delivered_[n]), n);
  EXPECT_EQ(loop.delivered_.back().window, "main");

  // While the page runs that batch, the next ones wait and then go as one.
  for (int n = 50; n < 60; ++n) batcher.add(punch(n));
  loop.turn();
  EXPECT_EQ(loop.batch_sizes_.size(), 1u);
  loop.page_ran();
  loop.turn();
  EXPECT_EQ(loop.batch_sizes_, (std::vector<std::size_t>{51, 10}));
  EXPECT_EQ(number_of(loop.delivered_.back()), 59);
}

TEST(EventBatcher, ALongBurstGoesInBatchesOfBoundedSizeSoThePagePaintsBetween) {
  FakeMainLoop loop;
  EventBatcher batcher({.per_batch = 10}, loop.hooks(), loop.page());
  for (int n = 0; n < 25; ++n) batcher.add(punch(n));
  for (int round = 0; round < 3; ++round) {
    loop.turn();
    loop.page_ran();
  }
  EXPECT_EQ(loop.batch_sizes_, (std::vector<std::size_t>{10, 10, 5}));
  ASSERT_EQ(loop.delivered_.size(), 25u);
  for (int n = 0; n < 25; ++n) EXPECT_EQ(number_of(loop.delivered_[n]), n);
}

bool is_reload(const PageEvent& event) { return event.name == kEventsReloadEvent; }

TEST(EventBatcher, AFloodFromSeveralThreadsStaysBoundedKeepsEachThreadsOrderAndEndsUpToDate) {
  constexpr int kThreads = 4;
  constexpr int kEach = 5000;
  constexpr std::size_t kBound = 100;
  FakeMainLoop loop;
  EventBatcher batcher({.max_events = kBound}, loop.hooks(), loop.page());
  std::atomic<int> finished{0};
  std::vector<std::jthread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) batcher.add(punch(t * kEach + i));
      ++finished;
    });
  }
  // The page keeps taking batches until the producers are done and nothing
  // is left on its way.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (std::size_t batches = 0; std::chrono::steady_clock::now() < deadline;) {
    loop.turn();
    loop.page_ran();
    if (finished == kThreads) {
      if (loop.batch_sizes_.size() == batches) break;
      batches = loop.batch_sizes_.size();
    }
    std::this_thread::yield();
  }
  producers.clear();
  ASSERT_EQ(finished, kThreads);
  std::vector<int> last(kThreads, -1);
  std::size_t punches = 0;
  for (const PageEvent& event : loop.delivered_) {
    if (is_reload(event)) continue;
    ++punches;
    const int n = number_of(event);
    EXPECT_GT(n % kEach, last[n / kEach]) << "thread " << n / kEach << " out of order";
    last[n / kEach] = n % kEach;
  }
  for (std::size_t size : loop.batch_sizes_) EXPECT_LE(size, kBound);
  // Every punch arrived, or the page was told to load afresh.
  if (punches < std::size_t{kThreads * kEach}) {
    EXPECT_TRUE(std::any_of(loop.delivered_.begin(), loop.delivered_.end(), is_reload));
  }
}

// A page that stops taking events (hung, suspended) must not hold up the
// terminals or the database: what waits for it goes, and it reloads.
TEST(EventBatcher, AFullQueueDropsWhatWaitsAndThePageGetsOneReloadOnceItTakesEventsAgain) {
  struct Case {
    const char* bound;
    EventBatcher::Limits limits;
  };
  const std::size_t punch_size = punch(10).payload_json.size() + punch(10).name.size();
  const Case cases[] = {
      {"events", {.max_events = 3}},
      {"bytes", {.max_bytes = 3 * punch_size}},
  };
  for (const auto& c : cases) {
    FakeMainLoop loop;
    EventBatcher batcher(c.limits, loop.hooks(), loop.page());
    for (int n = 10; n < 13; ++n) batcher.add(punch(n));
    loop.turn();  // the page is given 10-12 and does not run them
    for (int n = 13; n < 16; ++n) batcher.add(punch(n));
    // The bound is reached: another thread's event must not wait for the
    // page (the guard only catches a hang).
    auto added = std::async(std::launch::async, [&] { batcher.add(punch(16)); });
    ASSERT_EQ(added.wait_for(10s), std::future_status::ready) << c.bound << ": adding waited for the page";
    batcher.add(punch(17));  // covered by the reload to come
    loop.turn();
    EXPECT_EQ(loop.batch_sizes_.size(), 1u) << c.bound << ": nothing while the page is busy";

    loop.page_ran();
    loop.turn();
    ASSERT_EQ(loop.batch_sizes_, (std::vector<std::size_t>{3, 1})) << c.bound;
    EXPECT_EQ(loop.delivered_.back().name, kEventsReloadEvent) << c.bound;
    EXPECT_EQ(loop.delivered_.back().window, "") << c.bound << ": every page reloads";
    EXPECT_EQ(loop.delivered_.back().payload_json, "null") << c.bound;

    // Once reloaded, events flow as before, and the reload is not repeated.
    loop.page_ran();
    batcher.add(punch(18));
    loop.turn();
    loop.page_ran();
    loop.turn();
    ASSERT_EQ(loop.batch_sizes_, (std::vector<std::size_t>{3, 1, 1})) << c.bound;
    EXPECT_EQ(number_of(loop.delivered_.back()), 18) << c.bound;
  }
}

TEST(EventBatcher, AStoppedPageGetsItsReloadAfterTheTimeOutAndOnlyOnce) {
  FakeMainLoop loop;
  EventBatcher batcher({.max_events = 2, .page_timeout = 5000ms}, loop.hooks(), loop.page());
  batcher.add(punch(1));
  loop.turn();
  for (int n = 2; n < 40; ++n) batcher.add(punch(n));
  for (int i = 0; i < 3; ++i) loop.turn(5000ms);  // the page never answers
  ASSERT_EQ(loop.batch_sizes_, (std::vector<std::size_t>{1, 1}));
  EXPECT_EQ(loop.delivered_.back().name, kEventsReloadEvent);
}

TEST(EventBatcher, OnlyRepeatsOfIdempotentEventsStillWaitingAreDropped) {
  FakeMainLoop loop;
  EventBatcher batcher({}, loop.hooks(), loop.page());
  const PageEvent seen{"", "device:seen", R"({"isNew":false,"serial":"SIM1"})"};
  const PageEvent other{"", "device:seen", R"({"isNew":false,"serial":"SIM2"})"};
  for (int i = 0; i < 3; ++i) {
    batcher.add(seen);
    batcher.add(other);
    batcher.add({"", "attendance:punch", R"({"same":true})"});
  }
  loop.turn();
  std::vector<std::string> got;
  for (const auto& event : loop.delivered_) got.push_back(event.name + " " + event.payload_json);
  EXPECT_EQ(got, (std::vector<std::string>{
                     R"(device:seen {"isNew":false,"serial":"SIM1"})",
                     R"(device:seen {"isNew":false,"serial":"SIM2"})",
                     R"(attendance:punch {"same":true})",
                     R"(attendance:punch {"same":true})",
                     R"(attendance:punch {"same":true})",
                 }));
  // Once delivered, the same event is news again.
  loop.page_ran();
  batcher.add(seen);
  loop.turn();
  EXPECT_EQ(loop.batch_sizes_, (std::vector<std::size_t>{5, 1}));
}

TEST(EventBatcher, APageThatNeverAnswersHoldsUpTheNextBatchOnlyUntilItsTimeOut) {
  FakeMainLoop loop;
  EventBatcher batcher({.page_timeout = 5000ms}, loop.hooks(), loop.page());
  batcher.add(punch(1));
  loop.turn();
  batcher.add(punch(2));
  loop.turn();
  EXPECT_EQ(loop.batch_sizes_.size(), 1u);
  loop.turn(5000ms);
  EXPECT_EQ(loop.batch_sizes_.size(), 2u);
}

// One batch in flight at a time, or the memory bound means nothing: the
// time-out of a batch the page already ran must not release the next one.
TEST(EventBatcher, TheTimeOutOfAnEarlierBatchDoesNotReleaseTheOneThePageIsRunning) {
  FakeMainLoop loop;
  EventBatcher batcher({.page_timeout = 5000ms}, loop.hooks(), loop.page());
  batcher.add(punch(1));
  loop.turn(100ms);  // batch 1 goes at 16 ms; its time-out falls due at 5016 ms
  loop.page_ran();
  batcher.add(punch(2));
  loop.turn(100ms);  // batch 2 goes at 116 ms, its time-out due at 5116 ms
  batcher.add(punch(3));
  loop.turn(4850ms);  // to 5050 ms: batch 1's time-out is past, batch 2's is not
  EXPECT_EQ(loop.batch_sizes_.size(), 2u) << "batch 3 went while the page was still running batch 2";
  loop.turn(100ms);  // batch 2's own time-out
  EXPECT_EQ(loop.batch_sizes_.size(), 3u);
  EXPECT_EQ(number_of(loop.delivered_.back()), 3);
}

TEST(EventBatcher, ClosingDropsWhatWaitsAndDeliversNothingMore) {
  struct Case {
    const char* name;
    int added_before;
  };
  // One waiting event, and a queue that overflowed and owes a reload.
  const Case cases[] = {{"an event waiting", 1}, {"a reload owed", 3}};
  for (const auto& c : cases) {
    FakeMainLoop loop;
    EventBatcher batcher({.max_events = 2}, loop.hooks(), loop.page());
    for (int n = 0; n < c.added_before; ++n) batcher.add(punch(n));
    batcher.close();
    batcher.add(punch(9));
    loop.turn(10000ms);
    EXPECT_TRUE(loop.delivered_.empty()) << c.name;
  }
}

TEST(EventBatcher, TheBatchIsOneJsonListOfNameAndPayload) {
  const EventBatch batch{{"", "attendance:punch", R"({"kind":"CHECKED_IN"})"}, {"", "say \"hi\"", "null"}};
  EXPECT_EQ(batch_json(batch), R"([["attendance:punch",{"kind":"CHECKED_IN"}],["say \"hi\"",null]])");
  EXPECT_EQ(batch_json({}), "[]");
}

}  // namespace
}  // namespace ombrelin::shell
