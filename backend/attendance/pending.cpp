// Commands of this area whose bodies are not built yet. Each answers one
// fixed text; its real body replaces the stub here.

#include "attendance/commands.hpp"
#include "app/json_read.hpp"

namespace ombrelin::attendance {
namespace {
[[noreturn]] void not_available() { throw AppError::msg("This part of the program is not available yet."); }
}  // namespace

Result manual_check_in_command(CommandContext&) { not_available(); }
Result qr_check_in_command(CommandContext&) { not_available(); }
Result list_attendance_command(CommandContext&) { not_available(); }
Result unknown_punches_command(CommandContext&) { not_available(); }


}  // namespace ombrelin::attendance
