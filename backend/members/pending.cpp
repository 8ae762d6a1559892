// Commands of this area whose bodies are not built yet. Each answers one
// fixed text; its real body replaces the stub here.

#include "members/commands.hpp"

namespace ombrelin::members {
namespace {
[[noreturn]] void not_available() { throw AppError::msg("This part of the program is not available yet."); }
}  // namespace

Result list_members_command(CommandContext&) { not_available(); }
Result get_member_command(CommandContext&) { not_available(); }

}  // namespace ombrelin::members
