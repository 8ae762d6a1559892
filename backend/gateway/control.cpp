/*
 * Implements the one-shot stop signal and the generation-gated status record. Sender and receiver
 * share a StopState under its own mutex: the first send, or the sender's drop, marks it completed
 * and runs the watcher outside the lock, while dropping the receiver clears receiver_held so that
 * send reports no delivery. Status writes carry the writer's generation, so an outdated instance
 * cannot overwrite a newer one's status.
 */
#include "gateway/control.hpp"

#include "core/clock.hpp"

namespace ombrelin {

namespace detail {
struct StopState {
  std::mutex mutex;
  bool completed = false;
  bool receiver_held = true;
  std::function<void()> watcher;
};
}  // namespace detail

nlohmann::ordered_json to_json(const GatewayStatus& status) {
  nlohmann::ordered_json started_at = nullptr;
  if (status.started_at) started_at = *status.started_at;
  return {{"state", status.state}, {"port", status.port}, {"message", status.message}, {"startedAt", started_at}};
}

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
    // The watcher is moved out under the lock and destroyed only after the lock is released, so
    // its captures are never torn down while the mutex is held.
    dropped = std::move(state_->watcher);
  }
  state_.reset();
}

void StopReceiver::on_stop(std::function<void()> on_stop) {
  if (!state_) {
    on_stop();
    return;
  }
  {
    std::lock_guard lock(state_->mutex);
    // Under the lock, either the watcher is stored for send to run, or completion has already
    // happened and it runs here, so a send in between cannot miss it.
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
    // A second send, including the one from drop after an earlier send, returns false and runs
    // nothing.
    if (state_->completed) return false;
    state_->completed = true;
    delivered = state_->receiver_held;
    watcher = std::move(state_->watcher);
  }
  // Run outside the lock, so the watcher may call stopped() on the same state without deadlocking.
  if (watcher) watcher();
  return delivered;
}

void StopSender::drop() {
  if (!state_) return;
  // Dropping sends, so the receiver completes even if the sender never sent; the result is
  // discarded.
  send();
  state_.reset();
}

std::shared_ptr<GatewayControl> new_gateway_control() { return std::make_shared<GatewayControl>(); }

void set_gateway_status(GatewayControl& control, uint64_t generation, std::string_view state, uint16_t port,
                        std::string message) {
  std::lock_guard lock(control.mutex);
  // Example: a new start moves the generation to 3, and every write from the instance started as 2
  // is then ignored.
  if (control.generation != generation) return;
  control.status.state = std::string(state);
  control.status.port = port;
  control.status.message = std::move(message);
  control.status.started_at = state == "RUNNING" ? std::optional<std::string>(now_timestamp()) : std::nullopt;
}

GatewayStatus gateway_status(GatewayControl& control) {
  std::lock_guard lock(control.mutex);
  return control.status;
}

}  // namespace ombrelin
