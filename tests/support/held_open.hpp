#pragma once
// SQLite's own file layer with one pause: once armed, the next open of a
// file whose full name the given test picks is made, and the connection
// opening it then waits, its file open and nothing of it locked or read
// yet, until the test lets it go. Connections opened while an instance
// lives use this layer.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string_view>

#include "support/file_layer_shim.hpp"
#include "support/hang_guard.hpp"

namespace testing_support {

class HeldOpen {
 public:
  explicit HeldOpen(std::function<bool(std::string_view name)> picks);
  // Lets a held open go and waits for it to leave the layer.
  ~HeldOpen();

  void arm();
  // Whether a picked open is being held, waiting for it at most `limit`.
  bool wait_held(std::chrono::milliseconds limit = kHangGuard);
  void release();

 private:
  std::function<bool(std::string_view)> picks_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  bool held_ = false;
  bool released_ = false;
  // Last: registered once the pause's state is there.
  FileLayerShim layer_;
};

}  // namespace testing_support
