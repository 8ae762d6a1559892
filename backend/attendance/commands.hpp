#pragma once
// The attendance commands as the command table calls them.

#include <any>
#include <nlohmann/json.hpp>

#include "state/command.hpp"

namespace ombrelin::attendance {

Result manual_check_in_command(CommandContext& ctx);
Result qr_check_in_command(CommandContext& ctx);
Result list_attendance_command(CommandContext& ctx);
Result count_attendance_command(CommandContext& ctx);
Result unknown_punches_command(CommandContext& ctx);
Result enroll_fingerprint_command(CommandContext& ctx);
Result link_device_user_command(CommandContext& ctx);
Result remove_fingerprint_command(CommandContext& ctx);
Result enroll_staff_fingerprint_command(CommandContext& ctx);
Result link_staff_device_user_command(CommandContext& ctx);
Result remove_staff_fingerprint_command(CommandContext& ctx);

// What the lists answer, as the pages see it.
shape::Shape list_attendance_result();
shape::Shape count_attendance_result();
shape::Shape unknown_punches_result();

}  // namespace ombrelin::attendance
