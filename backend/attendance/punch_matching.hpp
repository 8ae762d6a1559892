#pragma once
// Whose machine user number a punch carries, folding a staff punch into the
// working day, and marking a stored raw punch with its outcome. Like the
// member check-in, these run on the caller's locked connection.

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

// Folds the scan into that day's row (earliest first-in, latest last-out,
// last-out only from the second scan on); answers the row's id.
std::string record_staff_punch(db::StatementCache& sql, std::string_view user_id, std::string_view scanned_at);

}  // namespace ombrelin::attendance
