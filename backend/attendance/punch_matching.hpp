#pragma once
// Whose machine user number a punch carries, the rule that turns a punch
// into attendance, folding a staff punch into the working day, and marking
// a stored raw punch with its outcome. Like the member check-in, these run
// on the caller's locked connection.

#include <optional>
#include <string>
#include <string_view>

#include "db/statement_cache.hpp"

namespace ombrelin::attendance {

struct DeviceUser {
  enum class Kind { Member, Staff, Unknown };
  Kind kind = Kind::Unknown;
  std::string id;         // member id or staff user id
  std::string full_name;  // staff only
};

// Members first: a number in both tables counts as the member's.
DeviceUser resolve_device_user(db::StatementCache& sql, std::string_view device_user_id);

// match_status is MATCHED, DUPLICATE or UNKNOWN_USER.
void mark_device_event(db::StatementCache& sql, std::string_view raw_punch_id, std::string_view match_status,
                       const std::optional<std::string>& attendance_id);

// A terminal punch as device_events keeps it.
struct RawPunch {
  std::string id;  // SHA-256 of serial, newline and line
  std::string device_serial;
  std::string scanned_at;
};

// What a punch became.
struct PunchOutcome {
  std::string match_status;                  // MATCHED, DUPLICATE or UNKNOWN_USER
  std::optional<std::string> attendance_id;  // the check-in or the staff day, when MATCHED
  std::optional<std::string> access_status;  // a member's check-in only
};

// The one rule for a terminal punch, whether it just arrived or waited for
// its number to be linked: a member's punch inside the repeat window is a
// DUPLICATE and records nothing, any other member punch is a check-in; a
// staff punch folds into that day's working day; a number of nobody
// records nothing. The raw punch row itself is left to the caller.
PunchOutcome apply_punch_rule(db::StatementCache& sql, const DeviceUser& owner, const RawPunch& punch);

// Folds the scan into that day's row (earliest first-in, latest last-out,
// last-out only from the second scan on); answers the row's id.
std::string record_staff_punch(db::StatementCache& sql, std::string_view user_id, std::string_view scanned_at);

}  // namespace ombrelin::attendance
