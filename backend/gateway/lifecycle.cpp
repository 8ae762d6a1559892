#include "gateway/lifecycle.hpp"

#include "app/application.hpp"
#include "startup/startup.hpp"

namespace ombrelin {

// The terminal server is not built yet: the gateway reports that it waits, so
// start-up never hangs on its stage.
void spawn_gateway(Application& app) {
  auto& control = *app.state().gateway;
  {
    std::lock_guard lock(control.mutex);
    if (control.stop) control.stop();
    control.stop = nullptr;
    ++control.generation;
    control.status = GatewayStatus{"WAITING", "The fingerprint gateway is not available yet.", std::nullopt,
                                   std::nullopt};
  }
  mark_startup_stage(app, StartupStage::Gateway);
}

void stop_gateway(Application& app) {
  auto& control = *app.state().gateway;
  std::lock_guard lock(control.mutex);
  if (control.stop) control.stop();
  control.stop = nullptr;
  ++control.generation;
  control.status = GatewayStatus{"STOPPED", "Stopped", std::nullopt, std::nullopt};
}

}  // namespace ombrelin
