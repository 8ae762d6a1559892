#pragma once
// SQLite's own file layer with one fault: once armed, one later open of a
// file whose full name the given test picks fails, as a full disk or a vanished
// folder would make it fail. Connections opened while an instance lives use
// this layer, so create it before the application opens its database.

#include <atomic>
#include <functional>
#include <string_view>

#include "support/file_layer_shim.hpp"

namespace testing_support {

class FailingOpen {
 public:
  explicit FailingOpen(std::function<bool(std::string_view name)> picks);

  // Lets `opens_first` picked opens through; the next one fails.
  void arm(int opens_first = 0) {
    opens_left_ = opens_first;
    armed_ = true;
  }
  // Whether the fault has happened.
  bool fired() const { return fired_; }

 private:
  std::function<bool(std::string_view)> picks_;
  std::atomic<bool> armed_{false};
  std::atomic<int> opens_left_{0};
  std::atomic<bool> fired_{false};
  // Last: registered once the fault's state is there.
  FileLayerShim layer_;
};

}  // namespace testing_support
