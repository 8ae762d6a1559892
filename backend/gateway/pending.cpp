// Commands of this area whose bodies are not built yet. Each answers one
// fixed text; its real body replaces the stub here.

#include "gateway/commands.hpp"
#include "app/json_read.hpp"

namespace ombrelin::gateway {
namespace {
[[noreturn]] void not_available() { throw AppError::msg("This part of the program is not available yet."); }
}  // namespace

Result gateway_overview_command(CommandContext&) { not_available(); }
Result restart_gateway_command(CommandContext&) { not_available(); }
Result rename_device_command(CommandContext&) { not_available(); }
Result list_device_commands_command(CommandContext&) { not_available(); }
Result cancel_device_command_command(CommandContext&) { not_available(); }


}  // namespace ombrelin::gateway
