#include "attendance/punch_event.hpp"

#include "state/command.hpp"
#include "state/event_sink.hpp"

namespace ombrelin::attendance {

nlohmann::ordered_json to_json(const PunchEvent& e) {
  return {{"kind", e.kind},
          {"scannedAt", e.scanned_at},
          {"method", e.method},
          {"deviceUserId", json_or_null(e.device_user_id)},
          {"memberId", json_or_null(e.member_id)},
          {"memberName", json_or_null(e.member_name)},
          {"memberCode", json_or_null(e.member_code)},
          {"accessStatus", json_or_null(e.access_status)},
          {"planEnd", json_or_null(e.plan_end)},
          {"staffUserId", json_or_null(e.staff_user_id)},
          {"staffName", json_or_null(e.staff_name)}};
}

void emit_punch(EventSink& events, const PunchEvent& event) { events.emit(kPunchEvent, to_json(event)); }

shape::Shape access_status_shape() {
  return shape::one_of({"OK", "NO_ACTIVE_PLAN", "MEMBER_SUSPENDED", "MEMBER_INACTIVE"});
}

shape::Shape punch_event_shape() {
  using namespace shape;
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
