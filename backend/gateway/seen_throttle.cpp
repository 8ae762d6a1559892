/*
 * Filters the gateway's events on their way to the pages. emit passes each "device:seen" through
 * admit and forwards every other event unchanged. admit keeps, under one mutex, the time each
 * serial was last announced. forget_quiet_ones trims that map once it reaches capacity.
 */
#include "gateway/seen_throttle.hpp"

#include <iterator>

namespace ombrelin::gateway {

SeenThrottle::SeenThrottle(EventSink& pages, Options options) : pages_(pages), options_(std::move(options)) {}

SeenThrottle::SeenThrottle(EventSink& pages) : SeenThrottle(pages, Options{}) {}

void SeenThrottle::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  if (event == "device:seen") {
    const auto serial = payload.find("serial");
    const auto is_new = payload.find("isNew");
    if (serial != payload.end() && serial->is_string() &&
        !admit(serial->get_ref<const std::string&>(), is_new != payload.end() && is_new->is_boolean() && is_new->get<bool>())) {
      return;
    }
  }
  pages_.emit(event, payload);
}

bool SeenThrottle::admit(std::string_view serial, bool is_new) {
  std::lock_guard lock(mutex_);
  const Clock::time_point now = options_.now();
  auto found = announced_.find(serial);
  if (found != announced_.end()) {
    // The stored time is not refreshed when an event is dropped. With a 5000 ms interval, events
    // at 0, 3000 and 5000 ms pass, drop, pass.
    if (!is_new && now - found->second < options_.interval) return false;
    found->second = now;
    return true;
  }
  if (announced_.size() >= options_.capacity) forget_quiet_ones(now);
  // When the map is still full after the quiet serials are forgotten, only a new terminal is
  // admitted.
  if (announced_.size() >= options_.capacity && !is_new) return false;
  announced_.emplace(std::string(serial), now);
  return true;
}

void SeenThrottle::forget_quiet_ones(Clock::time_point now) {
  for (auto it = announced_.begin(); it != announced_.end();) {
    it = now - it->second >= options_.interval ? announced_.erase(it) : std::next(it);
  }
}

}  // namespace ombrelin::gateway
