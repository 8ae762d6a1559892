#pragma once
// The members commands as the command table calls them.

#include <any>
#include <nlohmann/json.hpp>

#include "state/command.hpp"

namespace ombrelin::members {

Result list_members_command(CommandContext& ctx);
Result get_member_command(CommandContext& ctx);
Result save_member_command(CommandContext& ctx);
Result set_member_status_command(CommandContext& ctx);
Result set_member_photo_command(CommandContext& ctx);
Result reissue_member_card_command(CommandContext& ctx);
Result list_packages_command(CommandContext& ctx);
Result save_package_command(CommandContext& ctx);

// Reads the `MemberInput` argument; throws json_read::Mismatch.
std::any read_member_input(const nlohmann::json& value);
// Reads the `PackageInput` argument; throws json_read::Mismatch.
std::any read_package_input(const nlohmann::json& value);

// The records read and answered, as the pages see them.
shape::Shape member_input_shape();
shape::Shape package_input_shape();
shape::Shape list_members_result();
shape::Shape get_member_result();
shape::Shape list_packages_result();

}  // namespace ombrelin::members
