// Commands of this area whose bodies are not built yet. Each answers one
// fixed text; its real body replaces the stub here.

#include "setup/commands.hpp"
#include "app/json_read.hpp"

namespace ombrelin::setup {
namespace {
[[noreturn]] void not_available() { throw AppError::msg("This part of the program is not available yet."); }
}  // namespace

Result complete_setup_command(CommandContext&) { not_available(); }

std::any read_setup_input(const nlohmann::json& value) {
  json_read::ObjectReader(value, "SetupInput");
  return value;
}

}  // namespace ombrelin::setup
