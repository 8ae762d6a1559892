#pragma once
// The payroll commands as the command table calls them.

#include <any>
#include <nlohmann/json.hpp>
#include <string_view>

#include "db/sql.hpp"
#include "state/command.hpp"

namespace ombrelin::payroll {

Result staff_attendance_month_command(CommandContext& ctx);
// The month's rows built as objects, as the command answers them when a
// stored text is not well-formed UTF-8.
Result staff_month_rows_json(db::Connection& conn, std::string_view month);
Result save_attendance_correction_command(CommandContext& ctx);
Result delete_attendance_correction_command(CommandContext& ctx);
Result list_salary_configs_command(CommandContext& ctx);
Result save_salary_config_command(CommandContext& ctx);
Result get_payroll_month_rules_command(CommandContext& ctx);
Result save_payroll_month_rules_command(CommandContext& ctx);
Result list_payroll_runs_command(CommandContext& ctx);
Result get_payroll_run_command(CommandContext& ctx);
Result create_payroll_run_command(CommandContext& ctx);
Result recalculate_payroll_run_command(CommandContext& ctx);
Result update_payslip_command(CommandContext& ctx);
Result approve_payroll_run_command(CommandContext& ctx);
Result mark_payroll_paid_command(CommandContext& ctx);
Result void_payroll_run_command(CommandContext& ctx);

// Reads the `CorrectionInput` argument; throws json_read::Mismatch.
std::any read_correction_input(const nlohmann::json& value);
// Reads the `SalaryConfigDto` argument; throws json_read::Mismatch.
std::any read_salary_config_dto(const nlohmann::json& value);

// The records read and answered, as the pages see them.
shape::Shape correction_input_shape();
shape::Shape staff_attendance_month_result();
shape::Shape list_salary_configs_result();
shape::Shape list_payroll_runs_result();

}  // namespace ombrelin::payroll
