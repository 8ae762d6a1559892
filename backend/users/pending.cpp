// Commands of this area whose bodies are not built yet. Each answers one
// fixed text; its real body replaces the stub here.

#include "users/commands.hpp"
#include "app/json_read.hpp"

namespace ombrelin::users {
namespace {
[[noreturn]] void not_available() { throw AppError::msg("This part of the program is not available yet."); }
}  // namespace

Result local_email_login_command(CommandContext&) { not_available(); }
Result list_users_command(CommandContext&) { not_available(); }
Result create_user_command(CommandContext&) { not_available(); }
Result update_user_command(CommandContext&) { not_available(); }

std::any read_user_input(const nlohmann::json& value) {
  json_read::ObjectReader(value, "UserInput");
  return value;
}
std::any read_user_update(const nlohmann::json& value) {
  json_read::ObjectReader(value, "UserUpdate");
  return value;
}

}  // namespace ombrelin::users
