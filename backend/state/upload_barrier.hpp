#pragma once
// Keeps a terminal's attendance-log upload whole to the calls that must see
// it whole. An upload is stored in steps on the writer's thread, and the
// desk's calls run between them; but a call that stores a result drawn from
// punches (a pay run, a number handed to a new fingerprint user, punches
// turned into attendance by a link) must run before an upload or after it,
// never between two of its steps.
//
// Such a call is held here, off the writer's thread, until no upload is in
// progress, and then queued there. While one is held or running no upload
// begins: uploads cannot starve it, and it never blocks the writer's thread
// that an upload's next step needs.
//
// It also counts the desk's calls queued on the writer's thread and not yet
// started: a step of an upload ends early once one waits, so the desk waits
// for a few lines rather than a whole step.

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace ombrelin {

class UploadBarrier {
 public:
  explicit UploadBarrier(boost::asio::any_io_executor writer) : writer_(std::move(writer)) {}
  UploadBarrier(const UploadBarrier&) = delete;
  UploadBarrier& operator=(const UploadBarrier&) = delete;

  // Held by an upload from before its first step to its answer.
  class Pass {
   public:
    Pass(Pass&& other) noexcept : barrier_(std::exchange(other.barrier_, nullptr)) {}
    Pass& operator=(Pass&& other) noexcept {
      if (this != &other) {
        release();
        barrier_ = std::exchange(other.barrier_, nullptr);
      }
      return *this;
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    ~Pass() { release(); }

   private:
    friend class UploadBarrier;
    explicit Pass(UploadBarrier* barrier) : barrier_(barrier) {}
    void release() noexcept {
      if (barrier_) std::exchange(barrier_, nullptr)->end_upload();
    }
    UploadBarrier* barrier_;
  };

  // A pass, unless a call that must see uploads whole is held or running.
  std::optional<Pass> try_begin_upload();

  // Queues `call` on the writer's thread once no upload is in progress (at
  // once when none is), after the calls held before it. Whatever it throws
  // is reported and goes no further.
  void post_between_uploads(std::function<void()> call);

  // Whether a call let go to the writer's thread has yet to return: a read
  // called now must not overtake it.
  bool has_released_calls() const;

  // A desk call queued on the writer's thread, then started there.
  void call_queued() { calls_queued_.fetch_add(1); }
  void call_started() { calls_queued_.fetch_sub(1); }
  // Whether a desk call waits for the writer's thread.
  bool calls_waiting() const { return calls_queued_.load() > 0; }

 private:
  void end_upload();
  // Queues the call on the writer's thread, where it counts as running
  // until it has returned. Under the lock, so that nothing queued after the
  // release overtakes it.
  void release(std::function<void()> call);

  boost::asio::any_io_executor writer_;
  mutable std::mutex mutex_;
  int uploads_ = 0;
  // Released to the writer's thread and not yet returned.
  int calls_running_ = 0;
  std::deque<std::function<void()>> held_;
  std::atomic<int> calls_queued_{0};
};

}  // namespace ombrelin
