#pragma once
// Starting and stopping the terminal gateway.

namespace ombrelin {

class Application;

// Fires the running instance's stop signal, starts a new instance as a task
// of the runtime and returns at once; reports no failure.
void spawn_gateway(Application& app);
// Stops the running instance; cannot fail.
void stop_gateway(Application& app);

}  // namespace ombrelin
