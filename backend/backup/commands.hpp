#pragma once
// The backup commands as the command table calls them.

#include <any>
#include <nlohmann/json.hpp>

#include "state/command.hpp"

namespace ombrelin::backup {

Result create_backup_command(CommandContext& ctx);
Result list_auto_backups_command(CommandContext& ctx);
Result restore_backup_command(CommandContext& ctx);
Result export_data_command(CommandContext& ctx);

// What the commands answer, as the pages see it.
shape::Shape list_auto_backups_result();
shape::Shape export_data_result();

}  // namespace ombrelin::backup
