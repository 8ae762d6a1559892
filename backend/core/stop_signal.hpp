#pragma once
// A one-shot stop signal: the sender is kept by whoever may stop a piece of
// work, the receiver by the work.

#include <functional>
#include <memory>

namespace ombrelin {

namespace detail {
struct StopState;
}

// The receiving half of a one-shot stop signal. It completes once, when the
// signal is sent or when the sender is dropped without sending, and stays
// completed (a watcher set later runs at once).
class StopReceiver {
 public:
  StopReceiver() = default;
  explicit StopReceiver(std::shared_ptr<detail::StopState> state) : state_(std::move(state)) {}
  StopReceiver(StopReceiver&&) noexcept = default;
  StopReceiver& operator=(StopReceiver&& other) noexcept;
  StopReceiver(const StopReceiver&) = delete;
  StopReceiver& operator=(const StopReceiver&) = delete;
  // Dropping the receiver tells the sender that nobody listens any more.
  ~StopReceiver();

  // Runs `on_stop` once, on the thread that completes the signal, or now
  // when it has completed already. One watcher per receiver.
  void on_stop(std::function<void()> on_stop);
  bool stopped() const;

 private:
  void release();
  std::shared_ptr<detail::StopState> state_;
};

// The sending half, kept in the control record.
class StopSender {
 public:
  StopSender() = default;
  explicit StopSender(std::shared_ptr<detail::StopState> state) : state_(std::move(state)) {}
  StopSender(StopSender&&) noexcept = default;
  StopSender& operator=(StopSender&& other) noexcept;
  StopSender(const StopSender&) = delete;
  StopSender& operator=(const StopSender&) = delete;
  // Dropping the sender without sending completes the receiver as well.
  ~StopSender();

  // Sends the signal; true when it was delivered, that is when the receiver
  // was still held. A second send delivers nothing.
  bool send();

 private:
  void drop();
  std::shared_ptr<detail::StopState> state_;
};

struct StopSignal {
  StopSender sender;
  StopReceiver receiver;
};
StopSignal make_stop_signal();

}  // namespace ombrelin
