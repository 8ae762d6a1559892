/*
 * Records, under one mutex, every call the back end makes on the shell: events, window shows and
 * closes, and autostart requests. Getters hand back copies so tests can inspect them from any
 * thread. emit also runs an optional hook after recording, and enable_autostart answers a result
 * the test sets.
 */
#pragma once
// A shell handle that records what the back end asked of the desktop.

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "state/shell_handle.hpp"

namespace testing_support {

struct EmittedEvent {
  // One element per call, keeping the event's window, name and payload.
  std::string window;  // empty: every window
  std::string name;
  nlohmann::ordered_json payload;
};

class FakeShell : public ombrelin::ShellHandle {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    // The hook is copied under the lock and called after the lock is released. A hook can
    // therefore call events() or other getters without deadlocking on the non-recursive mutex.
    // emit_to records the same way but never runs the hook.
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      events_.push_back({"", std::string(event), payload});
      hook = on_emit_;
    }
    if (hook) hook();
  }
  void emit_to(std::string_view window, std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(window), std::string(event), payload});
  }
  void show_main_window() override {
    std::lock_guard lock(mutex_);
    ++main_window_shown_;
  }
  void close_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    closed_windows_.emplace_back(label);
  }
  bool enable_autostart() override {
    std::lock_guard lock(mutex_);
    ++autostart_enabled_;
    // Counts the request and answers true unless set_autostart_result changed it.
    return autostart_result_;
  }

  std::vector<EmittedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<EmittedEvent> events_named(const std::string& name) const {
    std::vector<EmittedEvent> out;
    // Filters a copy taken under the lock, so the loop itself runs unlocked.
    for (auto& e : events()) {
      if (e.name == name) out.push_back(e);
    }
    return out;
  }
  void clear_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  int main_window_shown() const {
    std::lock_guard lock(mutex_);
    return main_window_shown_;
  }
  std::vector<std::string> closed_windows() const {
    std::lock_guard lock(mutex_);
    return closed_windows_;
  }
  int autostart_enabled() const {
    std::lock_guard lock(mutex_);
    return autostart_enabled_;
  }
  // Runs on the emitting thread right after each event to every window is
  // recorded, e.g. to look at what the emitter still holds.
  void set_on_emit(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    on_emit_ = std::move(hook);
  }
  void set_autostart_result(bool ok) {
    std::lock_guard lock(mutex_);
    autostart_result_ = ok;
  }

 private:
  // Mutable so the const getters can lock it.
  mutable std::mutex mutex_;
  std::vector<EmittedEvent> events_;
  int main_window_shown_ = 0;
  std::vector<std::string> closed_windows_;
  int autostart_enabled_ = 0;
  bool autostart_result_ = true;
  std::function<void()> on_emit_;
};

}  // namespace testing_support
