/*
 * Both halves share one StopState guarded by its mutex. completed turns true once, either by
 * send() or when the sender is dropped, and receiver_held turns false when the receiver goes. The
 * stored watcher is moved out under the lock and is run or destroyed only after the lock is
 * released, so a watcher may call back into the signal without deadlocking on the non-recursive
 * mutex.
 */
#include "core/stop_signal.hpp"

#include <mutex>

namespace ombrelin {

namespace detail {
struct StopState {
  std::mutex mutex;
  bool completed = false;
  bool receiver_held = true;
  std::function<void()> watcher;
};
}  // namespace detail

StopSignal make_stop_signal() {
  auto state = std::make_shared<detail::StopState>();
  return StopSignal{StopSender(state), StopReceiver(state)};
}

StopReceiver& StopReceiver::operator=(StopReceiver&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

StopReceiver::~StopReceiver() { release(); }

void StopReceiver::release() {
  if (!state_) return;
  std::function<void()> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->receiver_held = false;
    dropped = std::move(state_->watcher);
  }
  state_.reset();
}

void StopReceiver::on_stop(std::function<void()> on_stop) {
  // A default or moved-from receiver counts as stopped, as stopped() also answers, so its watcher
  // runs at once.
  if (!state_) {
    on_stop();
    return;
  }
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->completed) {
      state_->watcher = std::move(on_stop);
      return;
    }
  }
  on_stop();
}

bool StopReceiver::stopped() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->completed;
}

StopSender& StopSender::operator=(StopSender&& other) noexcept {
  if (this != &other) {
    drop();
    state_ = std::move(other.state_);
  }
  return *this;
}

StopSender::~StopSender() { drop(); }

bool StopSender::send() {
  if (!state_) return false;
  std::function<void()> watcher;
  bool delivered = false;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->completed) return false;
    state_->completed = true;
    delivered = state_->receiver_held;
    watcher = std::move(state_->watcher);
  }
  if (watcher) watcher();
  return delivered;
}

void StopSender::drop() {
  if (!state_) return;
  // The send from a dropped sender completes the receiver and runs its watcher; whether it was
  // delivered does not matter here.
  send();
  state_.reset();
}

}  // namespace ombrelin
