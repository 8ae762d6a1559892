// Commands of this area whose bodies are not built yet. Each answers one
// fixed text; its real body replaces the stub here.

#include "backup/commands.hpp"
#include "app/json_read.hpp"

namespace ombrelin::backup {
namespace {
[[noreturn]] void not_available() { throw AppError::msg("This part of the program is not available yet."); }
}  // namespace

Result create_backup_command(CommandContext&) { not_available(); }
Result list_auto_backups_command(CommandContext&) { not_available(); }
Result restore_backup_command(CommandContext&) { not_available(); }


}  // namespace ombrelin::backup
