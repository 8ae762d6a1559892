/*
 * Stores and reads each month's bonus rules in payroll_month_configs, keyed by period, and guards
 * month-level changes against a pay run that has left draft. load_month_rules falls back to the
 * defaults when no row exists, and month_rules_saved tells the pages whether the values they see
 * were ever saved; the get command and month_rules_json join the two. ensure_month_open runs
 * inside the caller's transaction, so its check and the caller's write commit together.
 */
#include "payroll/month_rules.hpp"

#include "state/app_state.hpp"
#include "core/clock.hpp"
#include "db/meta.hpp"
#include "payroll/commands.hpp"
#include "payroll/staff_days.hpp"

namespace ombrelin::payroll {

// Any nonzero stored flag counts as on.
MonthRules load_month_rules(db::Connection& conn, std::string_view period) {
  auto row = db::query_optional_row(
      conn, "SELECT enable_bonuses, bonus_multiplier FROM payroll_month_configs WHERE period = ?1", period);
  if (!row) return MonthRules{};
  return MonthRules{db::integer(*row, 0) != 0, db::integer(*row, 1)};
}

bool month_rules_saved(db::Connection& conn, std::string_view period) {
  return db::scalar_integer(conn, "SELECT EXISTS(SELECT 1 FROM payroll_month_configs WHERE period = ?1)",
                            period) != 0;
}

// saved is passed separately because load_month_rules gives the same defaults whether or not a row
// exists.
Result month_rules_json(std::string_view period, const MonthRules& rules, bool saved) {
  Result out = Result::object();
  out["period"] = period;
  out["enableBonuses"] = rules.enable_bonuses;
  out["bonusMultiplier"] = rules.bonus_multiplier;
  out["saved"] = saved;
  return out;
}

// Void runs are ignored. Any other run not in DRAFT refuses, so a month with no runs, or only void
// ones, is open.
void ensure_month_open(db::Connection& conn, std::string_view period) {
  auto live = db::statement(conn, "SELECT status FROM payroll_runs WHERE period = ?1 AND status != 'VOID'", period);
  while (live.executeStep()) {
    if (db::text(live, 0) != "DRAFT") {
      throw AppError::msg("This month's pay run is already approved. Void it before changing attendance.");
    }
  }
}

Result get_payroll_month_rules_command(CommandContext& ctx) {
  const std::string period = ctx.args.text("period");
  if (!is_valid_month(period)) throw AppError::msg("Choose a month.");
  auto conn = ctx.state().db->read();
  const bool saved = month_rules_saved(*conn, period);
  return month_rules_json(period, load_month_rules(*conn, period), saved);
}

Result save_payroll_month_rules_command(CommandContext& ctx) {
  const std::string period = ctx.args.text("period");
  const bool enable_bonuses = ctx.args.boolean("enableBonuses");
  const int64_t multiplier = ctx.args.integer("bonusMultiplier");
  if (!is_valid_month(period)) throw AppError::msg("Choose a month.");
  // Hundredths, 0 to 1000 inclusive: 150 means x 1.50.
  if (multiplier < 0 || multiplier > kMaxBonusMultiplier) {
    throw AppError::msg("The bonus multiplier must be between 0.00 and 10.00.");
  }
  auto conn = ctx.state().db->lock();
  db::Transaction tx(*conn);
  // Checked inside the transaction so the lock check and the save commit together.
  ensure_month_open(*conn, period);
  // Upsert on period: a month has at most one rules row.
  db::execute(*conn,
              "INSERT INTO payroll_month_configs(period, enable_bonuses, bonus_multiplier, updated_at) "
              "VALUES (?1, ?2, ?3, ?4) "
              "ON CONFLICT(period) DO UPDATE SET enable_bonuses = excluded.enable_bonuses, "
              "bonus_multiplier = excluded.bonus_multiplier, updated_at = excluded.updated_at",
              period, enable_bonuses ? 1 : 0, multiplier, now_timestamp());
  // The audit detail reads like "true x150".
  write_audit(*conn, ctx.actor().id, "SAVE_MONTH_RULES", "payroll_month", period,
              std::string(enable_bonuses ? "true" : "false") + " x" + std::to_string(multiplier));
  tx.commit();
  return nullptr;
}

shape::Shape month_rules_shape() {
  using namespace shape;
  return record("MonthRules",
                {{"period", text()}, {"enableBonuses", boolean()}, {"bonusMultiplier", integer()}, {"saved", boolean()}});
}

}  // namespace ombrelin::payroll
