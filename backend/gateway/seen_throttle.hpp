#pragma once
// The gateway's events on their way to the pages. "device:seen" of a terminal
// already known goes on at most once per interval for each serial; a new
// terminal is always announced. A terminal (or any host naming serials) that
// keeps shaking hands so costs the pages next to nothing: each event makes
// the screens that show terminals load them again. Every other event passes
// unchanged.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "state/event_sink.hpp"

namespace ombrelin::gateway {

class SeenThrottle final : public EventSink {
 public:
  using Clock = std::chrono::steady_clock;

  struct Options {
    std::chrono::milliseconds interval{5000};
    // Serials remembered at once; past it, serials not heard from within the
    // interval are forgotten, and while it is still full a known serial
    // heard from for the first time is not announced.
    std::size_t capacity = 1024;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
  };

  SeenThrottle(EventSink& pages, Options options);
  explicit SeenThrottle(EventSink& pages);

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;

  // Whether a contact of the terminal is to be announced now; an announced
  // one starts the terminal's interval.
  bool admit(std::string_view serial, bool is_new);

 private:
  void forget_quiet_ones(Clock::time_point now);

  EventSink& pages_;
  Options options_;
  std::mutex mutex_;
  std::map<std::string, Clock::time_point, std::less<>> announced_;
};

}  // namespace ombrelin::gateway
