/*
 * Builds the JSON object sent as the attendance:punch event from a PunchEvent, and declares the
 * shape that object must have. The keys written by to_json and the record in punch_event_shape
 * have to stay in step, key for key.
 */
#include "attendance/punch_event.hpp"

#include "state/command.hpp"
#include "state/event_sink.hpp"

namespace ombrelin::attendance {

nlohmann::ordered_json to_json(const PunchEvent& e) {
  // Key by key: from a list of pairs the library builds an array for each
  // pair first, and an upload sends one of these for every new line.
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  // Every optional field goes through json_or_null, so an absent value still writes its key, as
  // null. ordered_json keeps the keys in the order emplace adds them.
  auto put = [&json](const char* key, const auto& value) { json.emplace(key, json_or_null(value)); };
  // The three required fields are written as they stand; nothing here checks kind or method
  // against the values punch_event_shape allows.
  json.emplace("kind", e.kind);
  json.emplace("scannedAt", e.scanned_at);
  json.emplace("method", e.method);
  put("deviceUserId", e.device_user_id);
  put("memberId", e.member_id);
  put("memberName", e.member_name);
  put("memberCode", e.member_code);
  put("accessStatus", e.access_status);
  put("planEnd", e.plan_end);
  put("staffUserId", e.staff_user_id);
  put("staffName", e.staff_name);
  return json;
}

void emit_punch(EventSink& events, const PunchEvent& event) { events.emit(kPunchEvent, to_json(event)); }

shape::Shape access_status_shape() {
  return shape::one_of({"OK", "NO_ACTIVE_PLAN", "MEMBER_SUSPENDED", "MEMBER_INACTIVE"});
}

shape::Shape punch_event_shape() {
  using namespace shape;
  // accessStatus reuses access_status_shape, so a status added there is accepted in the event as
  // well.
  return record("PunchEvent", {{"kind", one_of({"CHECKED_IN", "DUPLICATE", "STAFF", "UNKNOWN_USER"})},
                               {"scannedAt", text()},
                               {"method", one_of({"FINGERPRINT", "MANUAL", "QR"})},
                               {"deviceUserId", nullable(text())},
                               {"memberId", nullable(text())},
                               {"memberName", nullable(text())},
                               {"memberCode", nullable(text())},
                               {"accessStatus", nullable(access_status_shape())},
                               {"planEnd", nullable(text())},
                               {"staffUserId", nullable(text())},
                               {"staffName", nullable(text())}});
}

}  // namespace ombrelin::attendance
