#pragma once
// Where the calls of the pages and the driver run: never on the caller's
// thread (the window's), but on the database's threads. Calls that may write
// queue on the writer's thread in the order they came; calls that only read
// run on the read threads, beside each other. A read never overtakes a write
// called before it (a sign-in, then a list): while one is still to finish,
// the read queues behind it on the writer's thread. Calls that must see
// terminal uploads whole wait for them off the writer's thread; a read made
// after one waits with it.
//
// A call that hashes a password or PIN runs in two stages: the hashing on
// the hashing thread, then what checks again and stores on the writer's,
// which stays free for the terminals and the desk meanwhile. What must never
// interleave with such a call, and so waits for its second stage:
// - a read called after it (it must see the account or the session);
// - any call after it, when it signs someone in (every call checks the
//   session);
// - another call that hashes: one at a time, in the order of the calls, so
//   that a PIN check sees the PIN stored just before and two edits of one
//   account land in order.
// A write called after it that signs nobody in goes ahead on the writer.

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <deque>
#include <functional>
#include <mutex>

#include "state/command.hpp"
#include "state/upload_barrier.hpp"

namespace ombrelin {

class CommandLanes {
 public:
  CommandLanes(boost::asio::any_io_executor writer, boost::asio::any_io_executor readers,
               boost::asio::any_io_executor hashing)
      : writer_(std::move(writer)), readers_(std::move(readers)), hashing_(std::move(hashing)), uploads_(writer_) {}

  // Queues `call`; whatever it throws is reported and goes no further.
  void post(Lane lane, std::function<void()> call);

  // The second stage of a call that hashes, run on the writer's thread.
  using Finish = std::function<void()>;
  // Queues a call that hashes: `prepare` runs on the hashing thread and
  // either answers there (returning no stage) or returns the stage that
  // finishes on the writer's thread. `holds_writes`: it signs someone in, so
  // writes called after it wait for it too.
  void post_hashing(std::function<Finish()> prepare, bool holds_writes);

  // Writer calls posted and not yet finished (a call counts until just
  // after it has answered); reads run beside each other only at none.
  int writes_pending() const { return writes_pending_.load(); }

  // Where the gateway's uploads and the calls that must see them whole meet.
  UploadBarrier& uploads() { return uploads_; }

 private:
  struct Held {
    Lane lane = Lane::Writer;
    std::function<void()> call;
    std::function<Finish()> prepare;  // set for a call that hashes
    bool holds_writes = false;
  };
  // The caller holds mutex_.
  void post_locked(Lane lane, std::function<void()> call);
  void start_hashing_locked(std::function<Finish()> prepare, bool holds_writes);
  // The call that hashes has answered: the calls held behind it go on, in
  // the order they came.
  void close_hashing();

  boost::asio::any_io_executor writer_;
  boost::asio::any_io_executor readers_;
  boost::asio::any_io_executor hashing_;
  // Writer calls posted and not yet finished.
  std::atomic<int> writes_pending_{0};
  UploadBarrier uploads_;
  std::mutex mutex_;
  // A call that hashes is between its call and its answer.
  bool hashing_open_ = false;
  bool holding_writes_ = false;
  // Calls made meanwhile that must wait for it, in the order they came.
  std::deque<Held> held_;
};

}  // namespace ombrelin
