#include "attendance/punch_event.hpp"

#include "state/shell_handle.hpp"

namespace ombrelin::attendance {
namespace {

nlohmann::ordered_json optional_text(const std::optional<std::string>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json to_json(const PunchEvent& e) {
  return {{"kind", e.kind},
          {"scannedAt", e.scanned_at},
          {"method", e.method},
          {"deviceUserId", optional_text(e.device_user_id)},
          {"memberId", optional_text(e.member_id)},
          {"memberName", optional_text(e.member_name)},
          {"memberCode", optional_text(e.member_code)},
          {"accessStatus", optional_text(e.access_status)},
          {"planEnd", optional_text(e.plan_end)},
          {"staffUserId", optional_text(e.staff_user_id)},
          {"staffName", optional_text(e.staff_name)}};
}

void emit_punch(ShellHandle& shell, const PunchEvent& event) { shell.emit("attendance:punch", to_json(event)); }

}  // namespace ombrelin::attendance
