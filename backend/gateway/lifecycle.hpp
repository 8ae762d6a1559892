#pragma once
// Starting and stopping the terminal gateway.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>

#include "gateway/control.hpp"

namespace ombrelin {

class Application;

// Signals the running instance to stop and starts a new one as a task of the
// runtime; returns at once and cannot fail. The caller holds neither the
// database lock nor the control lock.
void spawn_gateway(Application& app);
// Signals the current instance to stop and marks the gateway stopped; starts
// nothing and cannot fail.
void stop_gateway(Application& app);

// One instance: waits for the gym setup, binds its port (ten attempts),
// serves until its stop signal and writes each outcome into the status
// (ignored once a newer start or a stop moved the generation on).
boost::asio::awaitable<void> run_gateway(Application& app, std::shared_ptr<GatewayControl> control, StopReceiver stop,
                                         uint64_t generation);

}  // namespace ombrelin
