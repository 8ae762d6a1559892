#pragma once
// Where the back end's events go: the pages of every window in the program,
// the driver's output, a test's record.

#include <nlohmann/json.hpp>
#include <string_view>

namespace ombrelin {

class EventSink {
 public:
  virtual ~EventSink() = default;

  // Sends an event to every listener. Never fails.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
};

}  // namespace ombrelin
