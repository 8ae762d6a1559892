#pragma once
// The gateway's shared control record: the stop signal of the latest
// instance, the instance generation and the status the interface shows, all
// behind one mutex (the control lock). The control lock may be taken while
// the database lock is held, never the reverse.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/json_shape.hpp"
#include "core/stop_signal.hpp"
#include "state/accepted_list.hpp"
#include "state/received_numbers.hpp"

namespace ombrelin {

struct GatewayStatus {
  std::string state;  // WAITING, RUNNING, ERROR or STOPPED
  uint16_t port = 0;  // 0 when no instance holds one
  std::string message;
  std::optional<std::string> started_at;  // only while RUNNING
};

// {state, port, message, startedAt}
nlohmann::ordered_json to_json(const GatewayStatus& status);
shape::Shape gateway_status_shape();

// Where and how an instance binds and how long it waits for a request's
// head. The defaults are the product's; tests listen on the loopback address
// and shorten the waits.
struct GatewayListenOptions {
  std::string address = "0.0.0.0";
  std::chrono::milliseconds bind_retry_step{300};
  // Terminals send a request's line and headers at once; a client that
  // trickles them, or sends nothing, loses its connection after this.
  std::chrono::milliseconds head_timeout{5000};
  // The same for a request's body, which terminals send with its head.
  std::chrono::milliseconds body_timeout{5000};
  // How long an upload waits at most for the calls that must see uploads
  // whole (a pay run, an enrolment: each takes a moment) while they are
  // held or run; past it the terminal is asked to send the batch again.
  std::chrono::milliseconds upload_hold{2000};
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
  // address to note, and the order they came in: one note per terminal
  // waits at a time, however often it polls meanwhile, and the writer takes
  // them one by one.
  std::map<std::string, std::string> contacts_to_note;
  std::deque<std::string> contact_order;
  // A note of a contact is queued on the writer or running.
  bool noting_contacts = false;
  // The accepted terminals and the address each is bound to, as last read:
  // the network side decides from these alone, without the database, which
  // requests speak for an accepted terminal and keeps connection slots for
  // their addresses; the handlers go by them too. None until first read.
  std::shared_ptr<const terminals::AcceptedList> accepted;
  // Moves on at each change shared, so that a list read before it is not
  // kept.
  uint64_t accepted_version = 0;
  // Serials the owner dismissed, with the address each was waiting at: their
  // calls from there are not listed again until the program restarts.
  std::set<std::pair<std::string, std::string>> dismissed;
  // Behind a lock of its own, not the control lock.
  ReceivedNumbers received_numbers;
};

std::shared_ptr<GatewayControl> new_gateway_control();

// Replaces the status when `generation` is still the current one, else does
// nothing; startedAt is set exactly for RUNNING.
void set_gateway_status(GatewayControl& control, uint64_t generation, std::string_view state, uint16_t port,
                        std::string message);

// Replaces the accepted terminals.
void set_accepted_terminals(GatewayControl& control, std::shared_ptr<const terminals::AcceptedList> accepted);
// Whether an accepted terminal is bound to the address.
bool is_terminal_address(GatewayControl& control, const std::string& address);
// Whether a request naming the serial from the address speaks for an
// accepted terminal.
bool is_accepted_contact(GatewayControl& control, const std::string& serial, const std::string& address);

// Keeps a dismissed serial off the waiting list while it calls from the
// address it waited at.
void dismiss_contact(GatewayControl& control, std::string serial, std::string address);
bool is_dismissed_contact(GatewayControl& control, const std::string& serial, const std::string& address);

// A copy of the status, taken under the control lock.
GatewayStatus gateway_status(GatewayControl& control);

}  // namespace ombrelin
