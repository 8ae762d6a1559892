#pragma once
// The users commands as the command table calls them.

#include <any>
#include <nlohmann/json.hpp>

#include "state/command.hpp"

namespace ombrelin::users {

// The commands that hash: the stage on the hashing thread, then the body
// that checks again and stores on the writer's.
std::optional<Result> prepare_local_email_login(CommandContext& ctx);
Result local_email_login_command(CommandContext& ctx);
std::optional<Result> prepare_create_user(CommandContext& ctx);
std::optional<Result> prepare_update_user(CommandContext& ctx);
Result logout_command(CommandContext& ctx);
Result list_users_command(CommandContext& ctx);
Result create_user_command(CommandContext& ctx);
Result update_user_command(CommandContext& ctx);

// Reads the `UserInput` argument; throws json_read::Mismatch.
std::any read_user_input(const nlohmann::json& value);
// Reads the `UserUpdate` argument; throws json_read::Mismatch.
std::any read_user_update(const nlohmann::json& value);

// The records read and answered, as the pages see them.
shape::Shape user_input_shape();
shape::Shape user_update_shape();
shape::Shape list_users_result();

}  // namespace ombrelin::users
