// Commands of this area whose bodies are not built yet. Each answers one
// fixed text; its real body replaces the stub here.

#include "payroll/commands.hpp"

namespace ombrelin::payroll {
namespace {
[[noreturn]] void not_available() { throw AppError::msg("This part of the program is not available yet."); }
}  // namespace

Result list_payroll_runs_command(CommandContext&) { not_available(); }
Result get_payroll_run_command(CommandContext&) { not_available(); }
Result create_payroll_run_command(CommandContext&) { not_available(); }
Result recalculate_payroll_run_command(CommandContext&) { not_available(); }
Result update_payslip_command(CommandContext&) { not_available(); }
Result approve_payroll_run_command(CommandContext&) { not_available(); }
Result mark_payroll_paid_command(CommandContext&) { not_available(); }
Result void_payroll_run_command(CommandContext&) { not_available(); }

}  // namespace ombrelin::payroll
