// Commands of this area whose bodies are not built yet. Each answers one
// fixed text; its real body replaces the stub here.

#include "payroll/commands.hpp"
#include "app/json_read.hpp"

namespace ombrelin::payroll {
namespace {
[[noreturn]] void not_available() { throw AppError::msg("This part of the program is not available yet."); }
}  // namespace

Result staff_attendance_month_command(CommandContext&) { not_available(); }
Result save_attendance_correction_command(CommandContext&) { not_available(); }
Result delete_attendance_correction_command(CommandContext&) { not_available(); }
Result list_salary_configs_command(CommandContext&) { not_available(); }
Result save_salary_config_command(CommandContext&) { not_available(); }
Result get_payroll_month_rules_command(CommandContext&) { not_available(); }
Result save_payroll_month_rules_command(CommandContext&) { not_available(); }
Result list_payroll_runs_command(CommandContext&) { not_available(); }
Result get_payroll_run_command(CommandContext&) { not_available(); }
Result create_payroll_run_command(CommandContext&) { not_available(); }
Result recalculate_payroll_run_command(CommandContext&) { not_available(); }
Result update_payslip_command(CommandContext&) { not_available(); }
Result approve_payroll_run_command(CommandContext&) { not_available(); }
Result mark_payroll_paid_command(CommandContext&) { not_available(); }
Result void_payroll_run_command(CommandContext&) { not_available(); }

std::any read_correction_input(const nlohmann::json& value) {
  json_read::ObjectReader(value, "CorrectionInput");
  return value;
}
std::any read_salary_config_dto(const nlohmann::json& value) {
  json_read::ObjectReader(value, "SalaryConfigDto");
  return value;
}

}  // namespace ombrelin::payroll
