#pragma once
// Starting and stopping the terminal gateway.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>

#include "core/stop_signal.hpp"
#include "gateway/services.hpp"

namespace ombrelin {

// Signals the running instance to stop and starts a new one on the network's
// threads; returns at once and cannot fail. The caller holds neither the
// database lock nor the control lock.
void spawn_gateway(const GatewayServices& services);
// Signals the current instance to stop and marks the gateway stopped; starts
// nothing and cannot fail.
void stop_gateway(GatewayControl& control);

// One instance: waits for the gym setup, binds its port (ten attempts),
// serves until its stop signal and writes each outcome into the status
// (ignored once a newer start or a stop moved the generation on).
boost::asio::awaitable<void> run_gateway(std::shared_ptr<const GatewayServices> services, StopReceiver stop,
                                         uint64_t generation);

}  // namespace ombrelin
