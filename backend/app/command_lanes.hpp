#pragma once
// Where the calls of the pages and the driver run: never on the caller's
// thread (the window's), but on the database's threads. Calls that may write
// queue on the writer's thread in the order they came; calls that only read
// run on the read threads, beside each other. A read never overtakes a write
// called before it (a sign-in, then a list): while one is still to finish,
// the read queues behind it on the writer's thread. Calls that must see
// terminal uploads whole wait for them off the writer's thread; a read made
// after one waits with it.

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <functional>

#include "state/command.hpp"
#include "state/upload_barrier.hpp"

namespace ombrelin {

class CommandLanes {
 public:
  CommandLanes(boost::asio::any_io_executor writer, boost::asio::any_io_executor readers)
      : writer_(std::move(writer)), readers_(std::move(readers)), uploads_(writer_) {}

  // Queues `call`; whatever it throws is reported and goes no further.
  void post(Lane lane, std::function<void()> call);

  // Writer calls posted and not yet finished (a call counts until just
  // after it has answered); reads run beside each other only at none.
  int writes_pending() const { return writes_pending_.load(); }

  // Where the gateway's uploads and the calls that must see them whole meet.
  UploadBarrier& uploads() { return uploads_; }

 private:
  boost::asio::any_io_executor writer_;
  boost::asio::any_io_executor readers_;
  // Writer calls posted and not yet finished.
  std::atomic<int> writes_pending_{0};
  UploadBarrier uploads_;
};

}  // namespace ombrelin
