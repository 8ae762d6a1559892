/*
 * Checks that SerialWorker runs posted jobs one at a time in posting order. It also checks that
 * destroying the worker asks the running job to stop and skips jobs still queued. Each test waits
 * on a promise set from inside a job, so the worker is destroyed at a known point.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "serial_worker.hpp"

using ombrelin::shell::SerialWorker;

TEST(SerialWorker, RunsJobsOneAfterAnotherInOrder) {
  std::vector<int> order;
  std::promise<void> done;
  {
    SerialWorker worker;
    for (int i = 0; i < 5; ++i) worker.post([&order, i](std::stop_token) { order.push_back(i); });
    worker.post([&done](std::stop_token) { done.set_value(); });
    // The final job runs only after the five before it, so once this wait returns all of them have
    // pushed their numbers.
    done.get_future().wait();
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(SerialWorker, GoingAwayStopsTheRunningJobAndDropsTheRest) {
  std::promise<void> running;
  std::atomic<bool> saw_stop = false;
  std::atomic<bool> queued_ran = false;
  {
    SerialWorker worker;
    // Stands for a download: it runs until it is told to stop.
    worker.post([&](std::stop_token stop) {
      running.set_value();
      while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      saw_stop = true;
    });
    worker.post([&](std::stop_token) { queued_ran = true; });
    // The block ends only once the first job is looping, so the destructor finds it running and
    // the second job still queued.
    running.get_future().wait();
  }
  EXPECT_TRUE(saw_stop);
  EXPECT_FALSE(queued_ran);
}
