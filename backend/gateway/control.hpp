#pragma once
// The gateway's shared control record: its stop signal, instance generation
// and status, behind one mutex.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ombrelin {

struct GatewayStatus {
  std::string state;  // RUNNING, WAITING, ERROR or STOPPED
  std::string message;
  std::optional<std::string> started_at;
  std::optional<uint16_t> port;
};

struct GatewayControl {
  std::mutex mutex;
  // Fires the running instance's one-shot stop signal; empty when none runs.
  std::function<void()> stop;
  GatewayStatus status{"STOPPED", "Not started", std::nullopt, std::nullopt};
  uint64_t generation = 0;
};

std::shared_ptr<GatewayControl> new_gateway_control();

}  // namespace ombrelin
