#pragma once
// The gateway's shared control record: the stop signal of the latest
// instance, the instance generation and the status the interface shows, all
// behind one mutex (the control lock). The control lock may be taken while
// the database lock is held, never the reverse.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace ombrelin {

struct GatewayStatus {
  std::string state;  // WAITING, RUNNING, ERROR or STOPPED
  uint16_t port = 0;  // 0 when no instance holds one
  std::string message;
  std::optional<std::string> started_at;  // only while RUNNING
};

// {state, port, message, startedAt}
nlohmann::ordered_json to_json(const GatewayStatus& status);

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

// Where and how an instance binds and how long it waits for a request's
// head. The defaults are the product's; tests listen on the loopback address
// and shorten the waits.
struct GatewayListenOptions {
  std::string address = "0.0.0.0";
  std::chrono::milliseconds bind_retry_step{300};
  // Terminals send a request's line and headers at once; a client that
  // trickles them, or sends nothing, loses its connection after this.
  std::chrono::milliseconds head_timeout{5000};
};

struct GatewayControl {
  std::mutex mutex;
  // Belongs to the most recently started instance; none until the first
  // start and after a stop.
  std::optional<StopSender> stop_sender;
  GatewayStatus status{"STOPPED", 0, "Not started", std::nullopt};
  // Number of the current instance: every start and every stop adds one.
  uint64_t generation = 0;
  GatewayListenOptions listen;
  // Terminals whose poll was answered before its contact was noted, with the
  // address to note: one note per terminal waits for the writer at a time,
  // however often it polls meanwhile.
  std::map<std::string, std::string> contacts_to_note;
};

std::shared_ptr<GatewayControl> new_gateway_control();

// Replaces the status when `generation` is still the current one, else does
// nothing; startedAt is set exactly for RUNNING.
void set_gateway_status(GatewayControl& control, uint64_t generation, std::string_view state, uint16_t port,
                        std::string message);

// A copy of the status, taken under the control lock.
GatewayStatus gateway_status(GatewayControl& control);

}  // namespace ombrelin
