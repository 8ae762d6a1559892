#pragma once
// All window work happens on the GTK main loop. Worker threads (task
// commands, timers, the gateway) hand it over through here.

#include <chrono>
#include <functional>

namespace ombrelin::shell {

// Runs `task` on the main loop: at once when called from inside it,
// otherwise queued for its next turn. Never runs on the calling worker.
void run_on_main(std::function<void()> task);

// Queues `task` for a later turn of the main loop, also when called from it.
void post_to_main(std::function<void()> task);

// Queues `task` for the main loop once `delay` has passed.
void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> task);

}  // namespace ombrelin::shell
