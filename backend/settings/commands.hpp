#pragma once
// The settings commands as the command table calls them.

#include <any>
#include <nlohmann/json.hpp>

#include "state/command.hpp"

namespace ombrelin::settings {

Result get_settings_command(CommandContext& ctx);
Result update_settings_command(CommandContext& ctx);

// Reads the `GymSettings` argument; throws json_read::Mismatch.
std::any read_gym_settings(const nlohmann::json& value);
// The gym's settings, as read and as saved.
shape::Shape gym_settings_shape();

}  // namespace ombrelin::settings
