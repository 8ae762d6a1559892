// The owner's pay runs: create and recalculate a draft from the month's
// days, salaries and rules; adjust single payslips; approve, pay or void.

#include <unordered_map>

#include "core/text_limits.hpp"
#include "state/app_state.hpp"
#include "db/gym.hpp"
#include "core/ids.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "db/meta.hpp"
#include "payroll/commands.hpp"
#include "payroll/month_rules.hpp"
#include "payroll/pay_runs.hpp"
#include "payroll/payslip_math.hpp"
#include "payroll/staff_days.hpp"
#include "payroll/staff_to_pay.hpp"

namespace ombrelin::payroll {
namespace {

// The only status in which a run's payslips may be rebuilt or edited.
constexpr std::string_view kDraft = "DRAFT";

// The hand-entered parts of one payslip, carried across a recalculation. The defaults (zero
// amounts, no notes) apply to anyone with no earlier payslip.
struct Adjustment {
  int64_t bonus_cents = 0;
  int64_t deduction_cents = 0;
  std::optional<std::string> notes;
};

bool is_paid_method(std::string_view method) {
  // Any other method is refused before the database is touched.
  return method == "CASH" || method == "CARD" || method == "BANK_TRANSFER" || method == "OTHER";
}

}  // namespace

Result list_payroll_runs_command(CommandContext& ctx) {
  auto conn = ctx.state().db->read();
  return list_pay_run_summaries(*conn);
}

Result get_payroll_run_command(CommandContext& ctx) {
  const std::string id = ctx.args.text("id");
  auto conn = ctx.state().db->read();
  return load_pay_run_view(*conn, id);
}

Result create_payroll_run_command(CommandContext& ctx) {
  const std::string period = ctx.args.text("period");
  // The current month may be paid before it ends; a later one may not.
  if (!is_valid_month(period) || period > local_today().substr(0, 7)) {
    throw AppError::msg("Choose this month or an earlier one.");
  }
  auto conn = ctx.state().db->lock();
  require_setup(*conn);
  const TenantBranch gym = current_tenant_branch(*conn);
  // Void runs do not count, so voiding a run frees its month for a new one.
  if (db::scalar_integer(*conn, "SELECT EXISTS(SELECT 1 FROM payroll_runs WHERE period = ?1 AND status != 'VOID')",
                         period) != 0) {
    throw AppError::msg("There is already a pay run for this month. Open it, or void it to start again.");
  }
  const auto staff = load_staff_to_pay(*conn, period);
  // Having no one to pay is refused, so a run always starts with at least one payslip.
  if (staff.empty()) throw AppError::msg("Set up salaries first (Payroll → Salaries), then create the pay run.");
  const MonthRules rules = load_month_rules(*conn, period);

  const std::string run_id = new_id();
  const std::string now = now_timestamp();
  db::Transaction tx(*conn);
  db::execute(*conn,
              "INSERT INTO payroll_runs(id, tenant_id, branch_id, period, status, currency, created_by, created_at, "
              "updated_at) VALUES (?1, ?2, ?3, ?4, 'DRAFT', ?5, ?6, ?7, ?7)",
              run_id, gym.tenant_id, gym.branch_id, period, gym.currency, ctx.actor().id, now);
  for (const StaffPayInput& person : staff) {
    // A new run starts with no manual bonus, no manual deduction and no notes.
    const auto amounts =
        compute_payslip(person.config, person.minutes_by_day, rules.bonus_multiplier, rules.enable_bonuses, 0, 0);
    insert_payslip(*conn, run_id, person, amounts, std::nullopt);
  }
  // The stored total is refreshed only after every payslip is in.
  refresh_run_total(*conn, run_id);
  write_audit(*conn, ctx.actor().id, "CREATE", "payroll_run", run_id, period);
  tx.commit();
  // The view is read back after the commit.
  return load_pay_run_view(*conn, run_id);
}

Result recalculate_payroll_run_command(CommandContext& ctx) {
  const std::string id = ctx.args.text("id");
  auto conn = ctx.state().db->lock();
  if (pay_run_status(*conn, id) != kDraft) throw AppError::msg("Only draft pay runs can be recalculated.");
  const std::string period =
      db::text(db::query_row(*conn, "SELECT period FROM payroll_runs WHERE id = ?1", id), 0);

  // Keyed by user id, so each person keeps the adjustments from their old payslip.
  std::unordered_map<std::string, Adjustment> kept;
  {
    auto rows = db::statement(
        *conn, "SELECT user_id, bonus_cents, manual_deduction_cents, notes FROM payslips WHERE run_id = ?1", id);
    while (rows.executeStep()) {
      kept.insert_or_assign(db::text(rows, 0),
                            Adjustment{db::integer(rows, 1), db::integer(rows, 2), db::opt_text(rows, 3)});
    }
  }
  // Staff and rules are reloaded, so changes to days, salaries or rules since the run was created
  // take effect. Anyone who drops out loses their payslip and its adjustments.
  const auto staff = load_staff_to_pay(*conn, period);
  const MonthRules rules = load_month_rules(*conn, period);

  db::Transaction tx(*conn);
  // Every payslip is deleted and rebuilt in one transaction. If any step throws, the old payslips
  // stay.
  db::execute(*conn, "DELETE FROM payslips WHERE run_id = ?1", id);
  for (const StaffPayInput& person : staff) {
    Adjustment adjustment;
    if (auto found = kept.find(person.user_id); found != kept.end()) adjustment = found->second;
    const auto amounts = compute_payslip(person.config, person.minutes_by_day, rules.bonus_multiplier,
                                         rules.enable_bonuses, adjustment.bonus_cents, adjustment.deduction_cents);
    insert_payslip(*conn, id, person, amounts, adjustment.notes);
  }
  refresh_run_total(*conn, id);
  write_audit(*conn, ctx.actor().id, "RECALCULATE", "payroll_run", id, period);
  tx.commit();
  return load_pay_run_view(*conn, id);
}

Result update_payslip_command(CommandContext& ctx) {
  const std::string id = ctx.args.text("id");
  const int64_t bonus = ctx.args.integer("bonusCents");
  const int64_t deduction = ctx.args.integer("deductionCents");
  // Bounded like salary amounts, so no payslip sum can leave 64 bits.
  for (int64_t amount : {bonus, deduction}) {
    // A negative amount or one above kMaxAmountCents is refused.
    if (amount < 0 || amount > kMaxAmountCents) throw AppError::msg("Enter amounts of zero or more.");
  }
  const auto notes = clean_optional_text(ctx.args.opt_text("notes"));
  limit_multiline_text(notes, kNotesLimit, "the notes");

  auto conn = ctx.state().db->lock();
  auto payslip = db::query_optional_row(*conn,
                                        "SELECT run_id, base_cents, overtime_cents, allowance_cents, "
                                        "rule_bonus_cents, fixed_deduction_cents FROM payslips WHERE id = ?1",
                                        id);
  if (!payslip) throw AppError::msg("Payslip not found.");
  const std::string run_id = db::text(*payslip, 0);
  const int64_t base = db::integer(*payslip, 1);
  const int64_t overtime = db::integer(*payslip, 2);
  const int64_t allowance = db::integer(*payslip, 3);
  const int64_t rule_bonus = db::integer(*payslip, 4);
  const int64_t fixed_deduction = db::integer(*payslip, 5);
  // The row is done with before the status query runs.
  payslip.reset();

  // The status comes from the payslip's own run, looked up after the payslip is found.
  if (pay_run_status(*conn, run_id) != kDraft) {
    throw AppError::msg("This pay run is approved. Payslips can no longer change.");
  }
  // Only the manual bonus and deduction change; the rest is taken as stored from the last
  // calculation.
  const PayslipTotals totals = payslip_totals(base, overtime, allowance, rule_bonus, bonus, fixed_deduction, deduction);

  // The payslip, the run total and the audit row change together, so a
  // total that cannot be formed leaves the payslip as it was rather than the
  // total stale.
  db::Transaction tx(*conn);
  db::execute(*conn,
              "UPDATE payslips SET bonus_cents = ?1, manual_deduction_cents = ?2, deduction_cents = ?3, "
              "gross_cents = ?4, net_cents = ?5, notes = ?6 WHERE id = ?7",
              bonus, deduction, totals.deduction_cents, totals.gross_cents, totals.net_cents, notes, id);
  refresh_run_total(*conn, run_id);
  write_audit(*conn, ctx.actor().id, "UPDATE", "payslip", id, std::nullopt);
  tx.commit();
  return nullptr;
}

Result approve_payroll_run_command(CommandContext& ctx) {
  const std::string id = ctx.args.text("id");
  auto conn = ctx.state().db->lock();
  db::Transaction tx(*conn);
  // The status is read inside the transaction, so the check and the update commit together.
  if (pay_run_status(*conn, id) != kDraft) throw AppError::msg("Only draft pay runs can be approved.");
  db::execute(*conn, "UPDATE payroll_runs SET status = 'APPROVED', approved_at = ?1, updated_at = ?1 WHERE id = ?2",
              now_timestamp(), id);
  write_audit(*conn, ctx.actor().id, "APPROVE", "payroll_run", id, std::nullopt);
  tx.commit();
  return nullptr;
}

Result mark_payroll_paid_command(CommandContext& ctx) {
  const std::string id = ctx.args.text("id");
  const std::string method = ctx.args.text("method");
  if (!is_paid_method(method)) throw AppError::msg("Choose how staff were paid.");
  auto conn = ctx.state().db->lock();
  db::Transaction tx(*conn);
  // Only APPROVED can become PAID, so a draft must be approved first.
  if (pay_run_status(*conn, id) != "APPROVED") throw AppError::msg("Approve the pay run before marking it paid.");
  db::execute(*conn,
              "UPDATE payroll_runs SET status = 'PAID', paid_method = ?1, paid_at = ?2, updated_at = ?3 WHERE id = ?4",
              method, local_now_timestamp(), now_timestamp(), id);
  write_audit(*conn, ctx.actor().id, "MARK_PAID", "payroll_run", id, method);
  tx.commit();
  return nullptr;
}

Result void_payroll_run_command(CommandContext& ctx) {
  const std::string id = ctx.args.text("id");
  const std::string reason = trim_text(ctx.args.text("reason"));
  // At least three bytes after trimming. The size counts bytes, not characters.
  if (reason.size() < 3) throw AppError::msg("Give a reason for voiding this pay run.");
  limit_multiline_text(reason, kReasonLimit, "the reason");
  auto conn = ctx.state().db->lock();
  db::Transaction tx(*conn);
  // Every status except VOID can be voided, PAID included. This reopens the month for
  // ensure_month_open and lets a new run be created.
  if (pay_run_status(*conn, id) == "VOID") throw AppError::msg("This pay run is already void.");
  db::execute(*conn,
              "UPDATE payroll_runs SET status = 'VOID', void_reason = ?1, voided_at = ?2, updated_at = ?2 WHERE id = ?3",
              reason, now_timestamp(), id);
  write_audit(*conn, ctx.actor().id, "VOID", "payroll_run", id, reason);
  tx.commit();
  return nullptr;
}

shape::Shape list_payroll_runs_result() { return shape::array_of(pay_run_summary_shape()); }

}  // namespace ombrelin::payroll
