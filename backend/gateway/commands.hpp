#pragma once
// The gateway commands as the command table calls them.

#include <any>
#include <nlohmann/json.hpp>

#include "state/command.hpp"

namespace ombrelin::gateway {

Result gateway_overview_command(CommandContext& ctx);
Result restart_gateway_command(CommandContext& ctx);
Result rename_device_command(CommandContext& ctx);
Result list_device_commands_command(CommandContext& ctx);
Result cancel_device_command_command(CommandContext& ctx);
// Lets a terminal's punches and command results count, from the address it
// was last heard from.
Result accept_device_command(CommandContext& ctx);

}  // namespace ombrelin::gateway
