// Checking a member in at the front desk, chosen by hand or by the QR code
// of their card. Recorded like a terminal punch (repeat window, access
// status), audited, and announced while the database lock is still held, so
// no terminal upload can slip in between the record and its event.

#include "state/app_state.hpp"
#include "state/shell_handle.hpp"
#include "attendance/commands.hpp"
#include "attendance/member_attendance.hpp"
#include "attendance/punch_event.hpp"
#include "db/gym.hpp"
#include "core/clock.hpp"
#include "db/meta.hpp"
#include "settings/attendance_settings.hpp"
#include "attendance/card_code.hpp"

namespace ombrelin::attendance {
namespace {

struct DeskMethod {
  std::string_view method;        // attendance.method
  std::string_view audit_action;  // audit_log.action
};
constexpr DeskMethod kManual{"MANUAL", "MANUAL_CHECK_IN"};
constexpr DeskMethod kCard{"QR", "QR_CHECK_IN"};

Result check_in(CommandContext& ctx, db::StatementCache& sql, const std::string& member_id,
                MemberSummary summary, const DeskMethod& desk) {
  const std::string scan = local_now_timestamp();
  if (is_repeat_scan(sql, member_id, scan)) {
    throw AppError::msg(summary.full_name + " already checked in a moment ago.");
  }
  const std::string actor = ctx.actor().id;
  // The check-in and its audit row, together or not at all.
  db::Transaction tx(sql.connection());
  RecordedCheckIn recorded =
      record_member_attendance(sql, member_id, scan, desk.method, std::nullopt, std::nullopt, actor);
  write_audit(sql.connection(), actor, desk.audit_action, "attendance", recorded.attendance_id, member_id);
  tx.commit();

  PunchEvent event;
  event.kind = "CHECKED_IN";
  event.scanned_at = scan;
  event.method = std::string(desk.method);
  event.member_id = member_id;
  event.member_name = std::move(summary.full_name);
  event.member_code = std::move(summary.member_code);
  event.access_status = std::move(recorded.access_status);
  event.plan_end = std::move(summary.plan_end);
  emit_punch(ctx.host.shell(), event);
  return to_json(event);
}

}  // namespace

Result manual_check_in_command(CommandContext& ctx) {
  const std::string member_id = ctx.args.text("memberId");
  auto conn = ctx.state().db->lock();
  require_setup(*conn);
  if (!manual_checkin_allowed(*conn)) {
    throw AppError::msg("Manual check-in is turned off. Members must use the fingerprint machine.");
  }
  db::StatementCache sql(*conn);
  std::optional<MemberSummary> summary;
  try {
    summary = member_summary(sql, member_id);
  } catch (const AppError& e) {
    // Only a missing member is "not found"; a failing database says so.
    if (e.kind() != AppError::Kind::Db || e.cause() != db::kNoRows) throw;
    throw AppError::msg("Member not found.");
  }
  return check_in(ctx, sql, member_id, std::move(*summary), kManual);
}

Result qr_check_in_command(CommandContext& ctx) {
  // Refused before the database is touched.
  const auto card_code = card_code_from_scan(ctx.args.text("code"));
  if (!card_code) throw AppError::msg("That isn't an Ombrelin member card.");
  auto conn = ctx.state().db->lock();
  require_setup(*conn);
  db::StatementCache sql(*conn);
  std::string member_id;
  {
    auto row = sql.query_optional_row("SELECT id FROM members WHERE card_code = ?1", *card_code);
    if (!row) {
      throw AppError::msg(
          "This card isn't valid any more. It may have been replaced; print a new card from the member's profile.");
    }
    member_id = db::text(**row, 0);
  }
  return check_in(ctx, sql, member_id, member_summary(sql, member_id), kCard);
}

}  // namespace ombrelin::attendance
