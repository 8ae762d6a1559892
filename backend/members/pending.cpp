// Commands of this area whose bodies are not built yet. Each answers one
// fixed text; its real body replaces the stub here.

#include "members/commands.hpp"
#include "app/json_read.hpp"

namespace ombrelin::members {
namespace {
[[noreturn]] void not_available() { throw AppError::msg("This part of the program is not available yet."); }
}  // namespace

Result list_members_command(CommandContext&) { not_available(); }
Result get_member_command(CommandContext&) { not_available(); }
Result save_member_command(CommandContext&) { not_available(); }
Result set_member_status_command(CommandContext&) { not_available(); }
Result set_member_photo_command(CommandContext&) { not_available(); }
Result reissue_member_card_command(CommandContext&) { not_available(); }

std::any read_member_input(const nlohmann::json& value) {
  json_read::ObjectReader(value, "MemberInput");
  return value;
}

}  // namespace ombrelin::members
