// Uploads and the calls that must see them whole: such a call never runs
// between two steps of an upload, no upload begins while one waits or runs,
// and neither holds up the writer's thread while it waits.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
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
