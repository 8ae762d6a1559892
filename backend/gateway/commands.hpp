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
// Takes a terminal nobody accepted off the waiting list; it appears again
// at its next contact.
Result dismiss_device_command(CommandContext& ctx);

inline constexpr std::string_view kDeviceSeenEvent = "device:seen";
inline constexpr std::string_view kDeviceCommandEvent = "device:command";

// What the commands answer and the events they send, as the pages see them.
shape::Shape gateway_overview_result();
shape::Shape list_device_commands_result();
shape::Shape device_seen_shape();
shape::Shape device_command_shape();

}  // namespace ombrelin::gateway
