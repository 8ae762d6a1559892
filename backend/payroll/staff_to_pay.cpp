/*
 * Builds the list of people to pay for a period and stores one payslip row per computed result.
 * load_staff_to_pay takes each user's per-day minutes from build_staff_day_grid, then reads every
 * user joined to a salary configuration by full name, and merges the two by user id into
 * StaffPayInput values. insert_payslip later stores one of those values, with the amounts the
 * caller computed for it, under a run id.
 */
#include "payroll/staff_to_pay.hpp"

#include "db/sql.hpp"
#include "core/ids.hpp"
#include "payroll/staff_days.hpp"

namespace ombrelin::payroll {

std::vector<StaffPayInput> load_staff_to_pay(db::Connection& conn, std::string_view period) {
  StaffDayGrid grid = build_staff_day_grid(conn, period);

  std::vector<SalaryRow> rows;
  {
    // The statement lives only in this block, so it is finished before the rows are turned into
    // staff.
    auto query = db::statement(
        conn, std::string(kSalaryRowSelect) + " FROM users u JOIN salary_configs c ON c.user_id = u.id ORDER BY u.full_name");
    while (query.executeStep()) rows.push_back(read_salary_row(query));
  }

  std::vector<StaffPayInput> staff;
  for (const SalaryRow& row : rows) {
    // A row whose configuration came back empty from read_salary_row is skipped.
    if (!row.config) continue;
    std::vector<int64_t> minutes;
    if (auto days = grid.find(row.user_id); days != grid.end()) {
      for (const auto& [date, day] : days->second) minutes.push_back(day.minutes);
    }
    // An ACTIVE person is kept even with no recorded day, with empty minutes; anyone else needs at
    // least one day.
    if (row.status != "ACTIVE" && minutes.empty()) continue;
    // validate_salary_config runs only for kept rows, so a bad configuration of a skipped person
    // does not stop the load.
    staff.push_back(StaffPayInput{row.user_id, row.full_name, row.role, std::move(minutes),
                                  validate_salary_config(*row.config)});
  }
  return staff;
}

void insert_payslip(db::Connection& conn, std::string_view run_id, const StaffPayInput& staff,
                    const PayslipAmounts& a, const std::optional<std::string>& notes) {
  // The pay type and rate come from the person's configuration, the rest from the amounts; the row
  // id is new on every call.
  db::execute(conn,
              "INSERT INTO payslips(id, run_id, user_id, staff_name, role, pay_type, rate_cents, days_worked, "
              "minutes_worked, overtime_minutes, base_cents, overtime_cents, allowance_cents, rule_bonus_cents, "
              "bonus_cents, fixed_deduction_cents, manual_deduction_cents, deduction_cents, gross_cents, net_cents, "
              "notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, "
              "?20, ?21)",
              new_id(), run_id, staff.user_id, staff.full_name, staff.role, pay_type_text(staff.config.pay_type),
              staff.config.rate_cents, a.days_worked, a.minutes_worked, a.overtime_minutes, a.base_cents,
              a.overtime_cents, a.allowance_cents, a.rule_bonus_cents, a.bonus_cents, a.fixed_deduction_cents,
              a.manual_deduction_cents, a.deduction_cents, a.gross_cents, a.net_cents, notes);
}

}  // namespace ombrelin::payroll
