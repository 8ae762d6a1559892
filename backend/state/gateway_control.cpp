/*
 * Free functions over the shared GatewayControl record, each holding its mutex for the whole read
 * or write, so the network side and commands see the status, the accepted list and the dismissed
 * pairs consistently. The status writer checks the instance generation so that a replaced instance
 * cannot overwrite its successor's status. The accepted list is swapped in as a shared pointer to
 * an immutable list and counted by a version.
 */
#include "state/gateway_control.hpp"

#include "core/clock.hpp"

namespace ombrelin {

nlohmann::ordered_json to_json(const GatewayStatus& status) {
  nlohmann::ordered_json started_at = nullptr;
  // startedAt stays JSON null when absent, matching the nullable text in gateway_status_shape.
  if (status.started_at) started_at = *status.started_at;
  return {{"state", status.state}, {"port", status.port}, {"message", status.message}, {"startedAt", started_at}};
}

std::shared_ptr<GatewayControl> new_gateway_control() { return std::make_shared<GatewayControl>(); }

void set_gateway_status(GatewayControl& control, uint64_t generation, std::string_view state, uint16_t port,
                        std::string message) {
  std::lock_guard lock(control.mutex);
  // An instance started as generation 4 that reports after a restart moved the count to 5 changes
  // nothing.
  if (control.generation != generation) return;
  control.status.state = std::string(state);
  control.status.port = port;
  control.status.message = std::move(message);
  // Any other state clears startedAt, so it is present only while RUNNING, and the time is taken
  // under the lock.
  control.status.started_at = state == "RUNNING" ? std::optional<std::string>(now_timestamp()) : std::nullopt;
}

void set_accepted_terminals(GatewayControl& control, std::shared_ptr<const terminals::AcceptedList> accepted) {
  std::lock_guard lock(control.mutex);
  control.accepted = std::move(accepted);
  // The version moves on even when the same list is set again.
  ++control.accepted_version;
}

bool is_terminal_address(GatewayControl& control, const std::string& address) {
  std::lock_guard lock(control.mutex);
  // Until the first list is shared, accepted is null and every address is refused.
  return control.accepted && control.accepted->is_terminal_address(address);
}

bool is_accepted_contact(GatewayControl& control, const std::string& serial, const std::string& address) {
  std::lock_guard lock(control.mutex);
  return control.accepted && control.accepted->is_accepted_contact(serial, address);
}

void dismiss_contact(GatewayControl& control, std::string serial, std::string address) {
  std::lock_guard lock(control.mutex);
  control.dismissed.emplace(std::move(serial), std::move(address));
}

bool is_dismissed_contact(GatewayControl& control, const std::string& serial, const std::string& address) {
  std::lock_guard lock(control.mutex);
  return control.dismissed.contains({serial, address});
}

GatewayStatus gateway_status(GatewayControl& control) {
  std::lock_guard lock(control.mutex);
  return control.status;
}

shape::Shape gateway_status_shape() {
  using namespace shape;
  return record("GatewayStatus", {{"state", one_of({"RUNNING", "WAITING", "ERROR", "STOPPED"})},
                                  {"port", integer()},
                                  {"message", text()},
                                  {"startedAt", nullable(text())}});
}

}  // namespace ombrelin
