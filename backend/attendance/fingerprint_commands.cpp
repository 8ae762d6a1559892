// The six fingerprint commands: each names its kind of person and calls the
// shared body.

#include "state/app_state.hpp"
#include "attendance/commands.hpp"
#include "attendance/fingerprint_links.hpp"

namespace ombrelin::attendance {
namespace {

// Reads the gateway before taking the database lock; without a gateway no received numbers are
// passed, so a new number is checked against stored rows only.
Result enroll(CommandContext& ctx, FingerprintTarget target) {
  const ReceivedNumbers* received = ctx.state().gateway ? &ctx.state().gateway->received_numbers : nullptr;
  auto conn = ctx.state().db->lock();
  return to_json(enroll_fingerprint_for(*conn, ctx.actor().id, target, ctx.args.opt_text("deviceSerial"), received));
}

// Answers the count of punches the link turned into attendance.
Result link(CommandContext& ctx, FingerprintTarget target) {
  // Checked before the database is touched.
  const auto number = clean_device_user_id(ctx.args.text("deviceUserId"));
  if (!number) throw AppError::msg("Enter the user number shown on the fingerprint machine.");
  auto conn = ctx.state().db->lock();
  return link_fingerprint_for(*conn, ctx.actor().id, target, *number);
}

// Answers null; deleteFromDevice only decides whether a deletion is also queued for the terminal.
Result remove(CommandContext& ctx, FingerprintTarget target) {
  auto conn = ctx.state().db->lock();
  remove_fingerprint_for(*conn, ctx.actor().id, target, ctx.args.boolean("deleteFromDevice"));
  return nullptr;
}

// Members are named by the memberId argument and staff by userId; the kind then picks every table
// and column that fingerprint_links uses for them.
FingerprintTarget member(CommandContext& ctx) { return {FingerprintTarget::Kind::Member, ctx.args.text("memberId")}; }
FingerprintTarget staff(CommandContext& ctx) { return {FingerprintTarget::Kind::Staff, ctx.args.text("userId")}; }

}  // namespace

Result enroll_fingerprint_command(CommandContext& ctx) { return enroll(ctx, member(ctx)); }
Result link_device_user_command(CommandContext& ctx) { return link(ctx, member(ctx)); }
Result remove_fingerprint_command(CommandContext& ctx) { return remove(ctx, member(ctx)); }
Result enroll_staff_fingerprint_command(CommandContext& ctx) { return enroll(ctx, staff(ctx)); }
Result link_staff_device_user_command(CommandContext& ctx) { return link(ctx, staff(ctx)); }
Result remove_staff_fingerprint_command(CommandContext& ctx) { return remove(ctx, staff(ctx)); }

}  // namespace ombrelin::attendance
