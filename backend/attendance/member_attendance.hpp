#pragma once
// Recording a member's check-in, shared by the terminal upload, the desk
// check-ins and the re-matching after a fingerprint link. Nothing here takes
// a lock, opens a transaction or checks a role: the caller holds the
// database lock (and its transaction, where there is one) and passes a
// statement cache made on that connection.

#include <optional>
#include <string>
#include <string_view>

#include "db/statement_cache.hpp"

namespace ombrelin::attendance {

struct MemberSummary {
  std::string full_name;
  std::string member_code;
  // The latest end date of the member's ACTIVE plans, whatever it is.
  std::optional<std::string> plan_end;
};

// A missing member is Db "Query returned no rows".
MemberSummary member_summary(db::StatementCache& sql, std::string_view member_id);

// Whether a check-in of the member was recorded within the repeat window
// before the scan (both ends included). No window below one minute, and no
// scan text that does not read as "YYYY-MM-DDTHH:MM:SS", is ever a repeat.
bool is_repeat_scan(db::StatementCache& sql, std::string_view member_id, std::string_view scanned_at);

struct RecordedCheckIn {
  std::string attendance_id;
  std::string access_status;  // OK, NO_ACTIVE_PLAN, MEMBER_SUSPENDED, MEMBER_INACTIVE
};

// Stores one check-in with its access status; a barred member is stored
// too, with the status that bars them. `method` is FINGERPRINT, MANUAL or
// QR; `device_serial` and `raw_punch_id` belong to terminal punches,
// `acting_user_id` to desk check-ins. "Finish the gym setup first." without
// a gym; Db "Query returned no rows" for a missing member.
RecordedCheckIn record_member_attendance(db::StatementCache& sql, std::string_view member_id,
                                         std::string_view scanned_at, std::string_view method,
                                         const std::optional<std::string>& device_serial,
                                         const std::optional<std::string>& raw_punch_id,
                                         const std::optional<std::string>& acting_user_id);

// The scan time minus `minutes`, as "YYYY-MM-DDTHH:MM:SS" (calendar
// arithmetic; never earlier than year 0); none when the scan does not read.
std::optional<std::string> scan_minus_minutes(std::string_view scanned_at, int64_t minutes);

}  // namespace ombrelin::attendance
