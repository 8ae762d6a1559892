/*
 * Decides what a terminal punch becomes. resolve_device_user finds whose device number it carries,
 * and apply_punch_rule turns that owner and the punch into a member check-in, a staff working-day
 * entry or nothing. mark_device_event then writes the outcome onto the stored raw punch. All of
 * them run through the caller's StatementCache, so they share its connection and any transaction
 * the caller holds.
 */
#include "attendance/punch_matching.hpp"

#include "attendance/member_attendance.hpp"
#include "db/gym.hpp"
#include "core/ids.hpp"
#include "core/clock.hpp"

namespace ombrelin::attendance {

DeviceUser resolve_device_user(db::StatementCache& sql, std::string_view device_user_id) {
  // The member table is asked first, so a number linked in both tables resolves to the member,
  // whose full_name is left empty.
  if (auto row = sql.query_optional_row("SELECT member_id FROM biometric_mappings WHERE device_user_id = ?1",
                                        device_user_id)) {
    return DeviceUser{DeviceUser::Kind::Member, db::text(**row, 0), {}};
  }
  if (auto row = sql.query_optional_row(
          "SELECT s.user_id, u.full_name FROM staff_device_users s JOIN users u ON u.id = s.user_id WHERE "
          "s.device_user_id = ?1",
          device_user_id)) {
    return DeviceUser{DeviceUser::Kind::Staff, db::text(**row, 0), db::text(**row, 1)};
  }
  // A default DeviceUser has Kind::Unknown and an empty id and name.
  return DeviceUser{};
}

void mark_device_event(db::StatementCache& sql, std::string_view raw_punch_id, std::string_view match_status,
                       const std::optional<std::string>& attendance_id) {
  sql.execute("UPDATE device_events SET match_status = ?1, attendance_id = ?2 WHERE id = ?3", match_status,
              attendance_id, raw_punch_id);
}

std::string record_staff_punch(db::StatementCache& sql, std::string_view user_id, std::string_view scanned_at) {
  const TenantBranch gym = current_tenant_branch(sql);
  // The upsert needs a unique (user_id, work_date) key, and ?5 serves twice: work_date is its
  // first ten characters. Example: a scan at 08:00 inserts first_in 08:00 and last_out NULL. A
  // 17:30 scan then sets last_out to MAX(08:00, 17:30) = 17:30. A later 07:45 scan moves first_in
  // to 07:45 and keeps last_out at 17:30. RETURNING gives the id of the inserted or updated row.
  auto row = sql.query_row(
      "INSERT INTO staff_attendance(id, tenant_id, branch_id, user_id, work_date, first_in, last_out, method, "
      "created_at, updated_at)\n"
      "         VALUES (?1, ?2, ?3, ?4, substr(?5, 1, 10), ?5, NULL, ?6, ?7, ?7)\n"
      "         ON CONFLICT(user_id, work_date) DO UPDATE SET\n"
      "           first_in = MIN(first_in, excluded.first_in),\n"
      "           last_out = MAX(COALESCE(last_out, first_in), excluded.first_in),\n"
      "           updated_at = excluded.updated_at\n"
      "         RETURNING id",
      new_id(), gym.tenant_id, gym.branch_id, user_id, scanned_at, "FINGERPRINT", now_timestamp());
  return db::text(*row, 0);
}

PunchOutcome apply_punch_rule(db::StatementCache& sql, const DeviceUser& owner, const RawPunch& punch) {
  switch (owner.kind) {
    case DeviceUser::Kind::Member: {
      // A repeat scan returns before anything is written, so it carries no attendance_id.
      if (is_repeat_scan(sql, owner.id, punch.scanned_at)) return PunchOutcome{"DUPLICATE", std::nullopt, std::nullopt};
      auto check_in = record_member_attendance(sql, owner.id, punch.scanned_at, "FINGERPRINT", punch.device_serial,
                                               punch.id, std::nullopt);
      return PunchOutcome{"MATCHED", std::move(check_in.attendance_id), std::move(check_in.access_status)};
    }
    case DeviceUser::Kind::Staff:
      return PunchOutcome{"MATCHED", record_staff_punch(sql, owner.id, punch.scanned_at), std::nullopt};
    // Unknown leaves the switch for the fallback return below, which also catches any value
    // outside the enum.
    case DeviceUser::Kind::Unknown: break;
  }
  return PunchOutcome{"UNKNOWN_USER", std::nullopt, std::nullopt};
}

}  // namespace ombrelin::attendance
