/*
 * Tracks overlapping uploads and released calls under one mutex; a call posted during an upload
 * waits in held_, and the last upload to end hands held_ to the writer's executor in order.
 */
#include "state/upload_barrier.hpp"

#include "core/db_workers.hpp"

namespace ombrelin {

std::optional<UploadBarrier::Pass> UploadBarrier::try_begin_upload() {
  std::lock_guard lock(mutex_);
  if (calls_running_ > 0 || !held_.empty()) return std::nullopt;
  ++uploads_;
  return Pass(this);
}

void UploadBarrier::post_between_uploads(std::function<void()> call) {
  std::lock_guard lock(mutex_);
  if (uploads_ > 0 || !held_.empty()) {
    held_.push_back(std::move(call));
    return;
  }
  release(std::move(call));
}

bool UploadBarrier::has_released_calls() const {
  std::lock_guard lock(mutex_);
  return calls_running_ > 0;
}

void UploadBarrier::end_upload() {
  std::lock_guard lock(mutex_);
  // Only the last of overlapping passes releases: with two passes out, the first to end drops
  // uploads_ to 1 and returns.
  if (--uploads_ > 0) return;
  // In the order they were held: the writer's thread runs its queue in turn.
  for (auto& call : held_) release(std::move(call));
  held_.clear();
}

void UploadBarrier::release(std::function<void()> call) {
  ++calls_running_;
  post_quietly(writer_, [this, call = std::move(call)] {
    // Its destructor lowers the count even when call() throws.
    struct Finished {
      UploadBarrier& barrier;
      ~Finished() {
        std::lock_guard lock(barrier.mutex_);
        --barrier.calls_running_;
      }
    } finished{*this};
    call();
  });
}

}  // namespace ombrelin
