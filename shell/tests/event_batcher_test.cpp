// Events on their way to the pages: batched, in order, bounded, none lost.

#include "event_batcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace ombrelin::shell {
namespace {

using namespace std::chrono_literals;

// A main loop the test turns by hand, on the test's own thread, and a page
// that says when it ran a batch only when the test lets it.
class FakeMainLoop {
 public:
  EventBatcher::MainLoop hooks() {
    return {.run_after =
                [this](std::chrono::milliseconds delay, std::function<void()> task) {
                  std::lock_guard lock(mutex_);
                  tasks_.push_back({delay, std::move(task)});
                },
            .is_current_thread = [this] { return std::this_thread::get_id() == thread_; }};
  }
  EventBatcher::Deliver page() {
    return [this](EventBatch batch, std::function<void()> taken) {
      for (auto& event : batch) delivered_.push_back(event);
      batch_sizes_.push_back(batch.size());
      taken_ = std::move(taken);
    };
  }

  // Runs the tasks queued for at most `up_to` from now (the batch intervals;
  // not the page's time-out), and those they queue in turn.
  void turn(std::chrono::milliseconds up_to = 100ms) {
    for (bool ran = true; ran;) {
      ran = false;
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
          if (it->delay <= up_to) {
            task = std::move(it->task);
            tasks_.erase(it);
            break;
          }
        }
      }
      if (task) {
        task();
        ran = true;
      }
    }
  }
  // The page ran the batch it was given.
  void page_ran() {
    if (auto taken = std::exchange(taken_, nullptr)) taken();
  }

  std::vector<PageEvent> delivered_;
  std::vector<std::size_t> batch_sizes_;

 private:
  struct Task {
    std::chrono::milliseconds delay;
    std::function<void()> task;
  };
  const std::thread::id thread_ = std::this_thread::get_id();
  std::mutex mutex_;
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

TEST(EventBatcher, AFloodFromSeveralThreadsStaysBoundedAndEveryEventArrivesInEachThreadsOrder) {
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
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while ((finished < kThreads || loop.delivered_.size() < std::size_t{kThreads * kEach}) &&
         std::chrono::steady_clock::now() < deadline) {
    loop.turn();
    loop.page_ran();
    std::this_thread::yield();
  }
  producers.clear();
  ASSERT_EQ(loop.delivered_.size(), std::size_t{kThreads * kEach});
  std::vector<int> last(kThreads, -1);
  for (const PageEvent& event : loop.delivered_) {
    const int n = number_of(event);
    EXPECT_GT(n % kEach, last[n / kEach]) << "thread " << n / kEach << " out of order";
    last[n / kEach] = n % kEach;
  }
  for (std::size_t size : loop.batch_sizes_) EXPECT_LE(size, kBound);
}

TEST(EventBatcher, AThreadFindingTheBatchFullWaitsForThePageAndTheMainLoopNeverDoes) {
  FakeMainLoop loop;
  EventBatcher batcher({.max_events = 3}, loop.hooks(), loop.page());
  for (int n = 0; n < 3; ++n) batcher.add(punch(n));
  std::atomic<bool> added{false};
  std::jthread producer([&] {
    batcher.add(punch(3));
    added = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(added) << "a full batch holds the producer back";
  // The main loop adds its own window events beyond the bound.
  batcher.add({"main", "shell://window-resized", "{}"});
  loop.turn();  // the batch goes to the page: room again
  producer.join();
  EXPECT_TRUE(added);
  loop.page_ran();
  loop.turn();
  ASSERT_EQ(loop.batch_sizes_, (std::vector<std::size_t>{4, 1}));
  EXPECT_EQ(number_of(loop.delivered_.back()), 3);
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

TEST(EventBatcher, ClosingLetsAWaitingThreadGoAndDeliversNothingMore) {
  FakeMainLoop loop;
  EventBatcher batcher({.max_events = 1}, loop.hooks(), loop.page());
  batcher.add(punch(0));
  std::jthread producer([&] { batcher.add(punch(1)); });
  std::this_thread::sleep_for(20ms);
  batcher.close();
  producer.join();
  batcher.add(punch(2));
  loop.turn();
  EXPECT_TRUE(loop.delivered_.empty());
}

TEST(EventBatcher, TheBatchIsOneJsonListOfNameAndPayload) {
  const EventBatch batch{{"", "attendance:punch", R"({"kind":"CHECKED_IN"})"}, {"", "say \"hi\"", "null"}};
  EXPECT_EQ(batch_json(batch), R"([["attendance:punch",{"kind":"CHECKED_IN"}],["say \"hi\"",null]])");
  EXPECT_EQ(batch_json({}), "[]");
}

}  // namespace
}  // namespace ombrelin::shell
