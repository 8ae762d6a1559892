/*
 * Reads and keeps up the stored pay runs for the payroll commands: a run's status, its stored net
 * total, the list of summaries and the full view of one run. kSummarySelect is shared by the list
 * and the single-run view, so both map through map_pay_run_summary with the same column positions.
 * The total is a stored column, so callers must run refresh_run_total after any change to a run's
 * payslips. The full view joins the run, its payslips sorted by staff name, and that month's rules
 * with their saved flag.
 */
#include "payroll/pay_runs.hpp"

#include "db/sql.hpp"
#include "core/clock.hpp"
#include "payroll/month_rules.hpp"

namespace ombrelin::payroll {
namespace {

// The columns are read by position in map_pay_run_summary (0 to 10), so both must change together.
// staffCount is counted from the payslips on each read.
constexpr std::string_view kSummarySelect =
    "SELECT r.id, r.period, r.status, r.currency, r.total_net_cents, "
    "(SELECT COUNT(*) FROM payslips p WHERE p.run_id = r.id), r.paid_method, r.paid_at, r.void_reason, "
    "r.created_at, r.approved_at FROM payroll_runs r";

// A null column gives JSON null.
Result optional_text_json(const db::Statement& row, int index) {
  return json_or_null(db::opt_text(row, index));
}

Result map_pay_run_summary(const db::Statement& row) {
  Result out = Result::object();
  out["id"] = db::text(row, 0);
  out["period"] = db::text(row, 1);
  out["status"] = db::text(row, 2);
  out["currency"] = db::text(row, 3);
  out["totalNetCents"] = db::integer(row, 4);
  out["staffCount"] = db::integer(row, 5);
  out["paidMethod"] = optional_text_json(row, 6);
  out["paidAt"] = optional_text_json(row, 7);
  out["voidReason"] = optional_text_json(row, 8);
  out["createdAt"] = db::text(row, 9);
  out["approvedAt"] = optional_text_json(row, 10);
  return out;
}

Result map_payslip_view(const db::Statement& row) {
  // The values are read by position: five texts, then fourteen integers, then notes at column 19.
  // These lists must keep the column order of the SELECT in load_pay_run_view.
  static constexpr const char* kTextKeys[] = {"id", "userId", "staffName", "role", "payType"};
  static constexpr const char* kAmountKeys[] = {
      "rateCents",    "daysWorked",          "minutesWorked",        "overtimeMinutes", "baseCents",
      "overtimeCents", "allowanceCents",     "ruleBonusCents",       "bonusCents",      "fixedDeductionCents",
      "manualDeductionCents", "deductionCents", "grossCents",        "netCents"};
  Result out = Result::object();
  int column = 0;
  for (const char* key : kTextKeys) out[key] = db::text(row, column++);
  for (const char* key : kAmountKeys) out[key] = db::integer(row, column++);
  out["notes"] = optional_text_json(row, column);
  return out;
}

}  // namespace

// Throws for an unknown id. Otherwise it returns the stored status text unchanged.
std::string pay_run_status(db::Connection& conn, std::string_view run_id) {
  auto row = db::query_optional_row(conn, "SELECT status FROM payroll_runs WHERE id = ?1", run_id);
  if (!row) throw AppError::msg("Pay run not found.");
  return db::text(*row, 0);
}

void refresh_run_total(db::Connection& conn, std::string_view run_id) {
  // SQLite's SUM fails on integer overflow instead of wrapping.
  db::execute(conn,
              "UPDATE payroll_runs SET total_net_cents = (SELECT COALESCE(SUM(net_cents), 0) FROM payslips "
              "WHERE run_id = ?1), updated_at = ?2 WHERE id = ?1",
              run_id, now_timestamp());
}

Result list_pay_run_summaries(db::Connection& conn) {
  // rowid breaks ties between runs created within the same second.
  auto rows = db::statement(conn, std::string(kSummarySelect) +
                                      " ORDER BY r.period DESC, r.created_at DESC, r.rowid DESC");
  Result list = Result::array();
  while (rows.executeStep()) list.push_back(map_pay_run_summary(rows));
  return list;
}

Result load_pay_run_view(db::Connection& conn, std::string_view run_id) {
  Result run;
  {
    // An unknown id fails before any payslip is read.
    auto row = db::query_optional_row(conn, std::string(kSummarySelect) + " WHERE r.id = ?1", run_id);
    if (!row) throw AppError::msg("Pay run not found.");
    run = map_pay_run_summary(*row);
  }
  Result payslips = Result::array();
  {
    auto rows = db::statement(conn,
                              "SELECT id, user_id, staff_name, role, pay_type, rate_cents, days_worked, "
                              "minutes_worked, overtime_minutes, base_cents, overtime_cents, allowance_cents, "
                              "rule_bonus_cents, bonus_cents, fixed_deduction_cents, manual_deduction_cents, "
                              "deduction_cents, gross_cents, net_cents, notes FROM payslips WHERE run_id = ?1 "
                              "ORDER BY staff_name",
                              run_id);
    while (rows.executeStep()) payslips.push_back(map_payslip_view(rows));
  }
  // The period comes from the mapped run, so the rules shown are always those of the run's own
  // month.
  const std::string period = run["period"];
  // saved is passed along so the page can tell stored rules from defaults.
  const bool saved = month_rules_saved(conn, period);
  Result view = Result::object();
  view["run"] = std::move(run);
  view["payslips"] = std::move(payslips);
  view["rules"] = month_rules_json(period, load_month_rules(conn, period), saved);
  return view;
}

shape::Shape pay_run_summary_shape() {
  using namespace shape;
  return record("PayRunSummary", {{"id", text()},
                                  {"period", text()},
                                  {"status", one_of({"DRAFT", "APPROVED", "PAID", "VOID"})},
                                  {"currency", text()},
                                  {"totalNetCents", integer()},
                                  {"staffCount", integer()},
                                  {"paidMethod", nullable(text())},
                                  {"paidAt", nullable(text())},
                                  {"voidReason", nullable(text())},
                                  {"createdAt", text()},
                                  {"approvedAt", nullable(text())}});
}

shape::Shape pay_run_view_shape() {
  using namespace shape;
  // The payslip keys follow the same order as map_payslip_view.
  std::vector<Field> payslip = {{"id", text()},
                                {"userId", text()},
                                {"staffName", text()},
                                {"role", role_shape()},
                                {"payType", one_of({"MONTHLY", "DAILY", "HOURLY"})}};
  for (const char* key : {"rateCents", "daysWorked", "minutesWorked", "overtimeMinutes", "baseCents", "overtimeCents",
                          "allowanceCents", "ruleBonusCents", "bonusCents", "fixedDeductionCents",
                          "manualDeductionCents", "deductionCents", "grossCents", "netCents"}) {
    payslip.push_back({key, integer()});
  }
  payslip.push_back({"notes", nullable(text())});
  return record("PayRunView", {{"run", pay_run_summary_shape()},
                               {"payslips", array_of(record("PayslipView", std::move(payslip)))},
                               {"rules", month_rules_shape()}});
}

}  // namespace ombrelin::payroll
