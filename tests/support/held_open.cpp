/*
 * Pauses one chosen open inside a FileLayerShim. The real open runs first. When armed and the name
 * is picked, the opening thread marks itself held and blocks until release. One condition variable
 * signals both held and released changes to wait_held and the destructor.
 */
#include "support/held_open.hpp"

namespace testing_support {

HeldOpen::HeldOpen(std::function<bool(std::string_view name)> picks)
    : picks_(std::move(picks)),
      layer_("held-open", [this](const char* name, sqlite3_file*, const std::function<int()>& open_for_real) {
        const int rc = open_for_real();
        std::unique_lock lock(mutex_);
        if (!armed_ || !name || !picks_(name)) return rc;
        // Disarming first means only one open is held per arm.
        armed_ = false;
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        held_ = false;
        changed_.notify_all();
        return rc;
      }) {}

HeldOpen::~HeldOpen() {
  release();
  std::unique_lock lock(mutex_);
  // Waits until the held thread has left the callback, before layer_ and the mutex are destroyed.
  changed_.wait(lock, [this] { return !held_; });
}

void HeldOpen::arm() {
  std::lock_guard lock(mutex_);
  armed_ = true;
  // Clearing released_ keeps an earlier release from letting the next held open straight through.
  released_ = false;
}

bool HeldOpen::wait_held(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return held_; });
}

void HeldOpen::release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

}  // namespace testing_support
