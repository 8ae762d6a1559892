// Uploads and the calls that must see them whole: such a call never runs
// between two steps of an upload, no upload begins while one waits or runs,
// and neither holds up the writer's thread while it waits.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/command_lanes.hpp"
#include "core/db_workers.hpp"
#include "state/upload_barrier.hpp"
#include "support/hang_guard.hpp"

using namespace ombrelin;
using namespace std::chrono_literals;
using testing_support::kHangGuard;

namespace {

struct Writer {
  DbWorkers workers{1};
  CommandLanes lanes{workers.writer(), workers.readers(), workers.hashing()};
  UploadBarrier& barrier = lanes.uploads();
  std::mutex mutex;
  std::vector<std::string> order;

  void note(const std::string& what) {
    std::lock_guard lock(mutex);
    order.push_back(what);
  }
  // Waits until everything queued on the writer's thread so far has run.
  void drain() {
    std::promise<void> done;
    post_quietly(workers.writer(), [&done] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(kHangGuard), std::future_status::ready);
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return order;
  }
};

}  // namespace

TEST(UploadBarrier, ACallWithNoUploadInProgressRunsAtOnceOnTheWriter) {
  Writer w;
  std::promise<void> ran;
  w.lanes.post(Lane::WriterBetweenUploads, [&ran] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(kHangGuard), std::future_status::ready);
}

// The upload's steps go on while the call waits, and the desk's calls run
// between them; the call runs once the upload has answered, the calls held
// in the order they were made.
TEST(UploadBarrier, ACallMadeDuringAnUploadRunsAfterItsLastStepAndTheDeskBetweenItsSteps) {
  Writer w;
  auto pass = w.barrier.try_begin_upload();
  ASSERT_TRUE(pass);
  post_quietly(w.workers.writer(), [&w] { w.note("step 1"); });
  w.lanes.post(Lane::WriterBetweenUploads, [&w] { w.note("pay run"); });
  w.lanes.post(Lane::WriterBetweenUploads, [&w] { w.note("enrolment"); });
  w.lanes.post(Lane::Writer, [&w] { w.note("desk"); });
  post_quietly(w.workers.writer(), [&w] { w.note("step 2"); });
  w.drain();
  EXPECT_EQ(w.seen(), (std::vector<std::string>{"step 1", "desk", "step 2"}));

  pass.reset();
  w.drain();
  EXPECT_EQ(w.seen(), (std::vector<std::string>{"step 1", "desk", "step 2", "pay run", "enrolment"}));
}

// Two terminals uploading at once: the call waits for both.
TEST(UploadBarrier, ACallWaitsForEveryUploadInProgress) {
  Writer w;
  auto first = w.barrier.try_begin_upload();
  auto second = w.barrier.try_begin_upload();
  ASSERT_TRUE(first && second);
  w.lanes.post(Lane::WriterBetweenUploads, [&w] { w.note("pay run"); });
  first.reset();
  w.drain();
  EXPECT_TRUE(w.seen().empty());
  second.reset();
  w.drain();
  EXPECT_EQ(w.seen(), (std::vector<std::string>{"pay run"}));
}

// Uploads keep coming: a new one does not begin while a call waits for the
// ones in progress, nor while it runs, so the call cannot starve.
TEST(UploadBarrier, NoUploadBeginsWhileACallWaitsOrRuns) {
  Writer w;
  auto upload = w.barrier.try_begin_upload();
  ASSERT_TRUE(upload);
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> running;
  w.lanes.post(Lane::WriterBetweenUploads, [&running, released] {
    running.set_value();
    released.wait();
  });
  EXPECT_FALSE(w.barrier.try_begin_upload()) << "began while a call waited";
  upload.reset();
  ASSERT_EQ(running.get_future().wait_for(kHangGuard), std::future_status::ready);
  EXPECT_FALSE(w.barrier.try_begin_upload()) << "began while a call ran";
  release.set_value();
  w.drain();
  EXPECT_TRUE(w.barrier.try_begin_upload());
}

// A read made after a held call does not wait for the upload: it answers
// from the data as it stands before that call (the page reloads once the
// call answers). The desk's writes are not held either.
TEST(UploadBarrier, AReadMadeAfterAHeldCallRunsWhileTheUploadGoesOn) {
  Writer w;
  auto pass = w.barrier.try_begin_upload();
  ASSERT_TRUE(pass);
  w.lanes.post(Lane::WriterBetweenUploads, [&w] { w.note("pay run"); });
  std::promise<void> listed;
  w.lanes.post(Lane::Readers, [&w, &listed] {
    w.note("list of runs");
    listed.set_value();
  });
  w.lanes.post(Lane::Writer, [&w] { w.note("desk"); });
  ASSERT_EQ(listed.get_future().wait_for(kHangGuard), std::future_status::ready) << "the read waited for the upload";
  w.drain();
  EXPECT_EQ(w.seen().size(), 2u);
  pass.reset();
  w.drain();
  ASSERT_EQ(w.seen().size(), 3u);
  EXPECT_EQ(w.seen().back(), "pay run");
}

// Once let go to the writer's thread, a held call is a write like any
// other: a read made then waits for it.
TEST(UploadBarrier, AReadMadeAfterAReleasedCallWaitsForIt) {
  Writer w;
  std::promise<void> go_on;
  auto gone_on = go_on.get_future().share();
  std::promise<void> running;
  w.lanes.post(Lane::WriterBetweenUploads, [&w, &running, gone_on] {
    running.set_value();
    gone_on.wait();
    w.note("pay run");
  });
  ASSERT_EQ(running.get_future().wait_for(kHangGuard), std::future_status::ready);
  std::promise<void> listed;
  w.lanes.post(Lane::Readers, [&w, &listed] {
    w.note("list of runs");
    listed.set_value();
  });
  go_on.set_value();
  ASSERT_EQ(listed.get_future().wait_for(kHangGuard), std::future_status::ready);
  EXPECT_EQ(w.seen(), (std::vector<std::string>{"pay run", "list of runs"}));
}

// An upload's step ends early for a desk call waiting for the writer's
// thread: a write, the stage of a call that hashes, or a read passing behind
// a write counts from when it is queued there until it starts. A call held
// for the uploads does not (every step would end early for it), nor one
// already running.
TEST(UploadBarrier, DeskCallsCountAsWaitingForTheWriterFromTheirQueueingUntilTheyStart) {
  Writer w;
  std::promise<void> go;
  std::shared_future<void> gone = go.get_future().share();
  // Holds the writer's thread, as an upload's step does.
  post_quietly(w.workers.writer(), [gone] { gone.wait(); });
  auto pass = w.barrier.try_begin_upload();
  ASSERT_TRUE(pass);
  EXPECT_FALSE(w.barrier.calls_waiting());

  w.lanes.post(Lane::WriterBetweenUploads, [&w] { w.note("held for the uploads"); });
  EXPECT_FALSE(w.barrier.calls_waiting()) << "a call held for the uploads counted as waiting";

  std::promise<void> running;
  std::promise<bool> waiting_while_running;
  w.lanes.post(Lane::Writer, [&] {
    waiting_while_running.set_value(w.barrier.calls_waiting());
    running.set_value();
  });
  EXPECT_TRUE(w.barrier.calls_waiting()) << "a queued write did not count";
  std::promise<void> read;
  w.lanes.post(Lane::Readers, [&read] { read.set_value(); });
  go.set_value();
  ASSERT_EQ(running.get_future().wait_for(kHangGuard), std::future_status::ready);
  // The read was queued behind the write, so while the write ran it still waited.
  EXPECT_TRUE(waiting_while_running.get_future().get());
  ASSERT_EQ(read.get_future().wait_for(kHangGuard), std::future_status::ready);
  w.drain();
  EXPECT_FALSE(w.barrier.calls_waiting());

  // The second stage of a call that hashes, queued behind a held writer.
  std::promise<void> go_again;
  std::shared_future<void> gone_again = go_again.get_future().share();
  post_quietly(w.workers.writer(), [gone_again] { gone_again.wait(); });
  std::promise<void> hashed;
  std::promise<void> stored;
  w.lanes.post_hashing(
      [&]() -> CommandLanes::Finish {
        hashed.set_value();
        return [&stored] { stored.set_value(); };
      },
      false);
  ASSERT_EQ(hashed.get_future().wait_for(kHangGuard), std::future_status::ready);
  bool staged = false;
  for (const auto give_up = std::chrono::steady_clock::now() + kHangGuard;
       !staged && std::chrono::steady_clock::now() < give_up;) {
    staged = w.barrier.calls_waiting();
    if (!staged) std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(staged) << "the stage that stores after hashing did not count";
  go_again.set_value();
  ASSERT_EQ(stored.get_future().wait_for(kHangGuard), std::future_status::ready);
  w.drain();
  EXPECT_FALSE(w.barrier.calls_waiting());

  pass.reset();
  w.drain();
  EXPECT_EQ(w.seen(), std::vector<std::string>{"held for the uploads"});
  EXPECT_FALSE(w.barrier.calls_waiting());
}
