// Commands of this area whose bodies are not built yet. Each answers one
// fixed text; its real body replaces the stub here.

#include "dashboard/commands.hpp"
#include "app/json_read.hpp"

namespace ombrelin::dashboard {
namespace {
[[noreturn]] void not_available() { throw AppError::msg("This part of the program is not available yet."); }
}  // namespace

Result dashboard_summary_command(CommandContext&) { not_available(); }
Result list_audit_log_command(CommandContext&) { not_available(); }


}  // namespace ombrelin::dashboard
