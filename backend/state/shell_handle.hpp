#pragma once
// What the back end needs of the desktop: the one interface through which it
// reaches windows, pages and the operating system. The desktop shell
// implements it; the headless driver and the tests have their own.

#include <nlohmann/json.hpp>
#include <string_view>

#include "state/event_sink.hpp"

namespace ombrelin {

// Its events (emit) go to the pages of every window.
class ShellHandle : public EventSink {
 public:
  // Sends an event to one window's page; nothing happens without that window.
  virtual void emit_to(std::string_view window, std::string_view event,
                       const nlohmann::ordered_json& payload) = 0;
  // Shows, unminimises and focuses the main window; failures are ignored.
  virtual void show_main_window() = 0;
  // Asks a window to close (which hides it); nothing happens without it.
  virtual void close_window(std::string_view label) = 0;
  // Turns starting with the user's session on; false when it failed.
  virtual bool enable_autostart() = 0;
};

}  // namespace ombrelin
