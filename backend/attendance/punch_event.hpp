#pragma once
// The payload of "attendance:punch" and the result of a desk check-in.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/json_shape.hpp"

namespace ombrelin {
class EventSink;
}

namespace ombrelin::attendance {

struct PunchEvent {
  std::string kind;        // CHECKED_IN, DUPLICATE, STAFF or UNKNOWN_USER
  std::string scanned_at;  // "YYYY-MM-DDTHH:MM:SS", local wall-clock time
  std::string method;      // FINGERPRINT, MANUAL or QR
  std::optional<std::string> device_user_id;
  std::optional<std::string> member_id;
  std::optional<std::string> member_name;
  std::optional<std::string> member_code;
  std::optional<std::string> access_status;
  std::optional<std::string> plan_end;
  std::optional<std::string> staff_user_id;
  std::optional<std::string> staff_name;
};

inline constexpr std::string_view kPunchEvent = "attendance:punch";

// All eleven keys in the field order; an absent field is null.
nlohmann::ordered_json to_json(const PunchEvent& event);
// How a check-in stood with the member's plan.
shape::Shape access_status_shape();
shape::Shape punch_event_shape();

// Emits "attendance:punch" to every window.
void emit_punch(EventSink& events, const PunchEvent& event);

}  // namespace ombrelin::attendance
