#pragma once
// The dispatcher's own commands: app status, gym settings and start-up.

#include <any>
#include <nlohmann/json.hpp>

#include "state/command.hpp"

namespace ombrelin::app {

Result app_status_command(CommandContext& ctx);
Result startup_status_command(CommandContext& ctx);
Result startup_report_command(CommandContext& ctx);

// A StartupStage by its exact upper-case name.
std::any read_startup_stage(const nlohmann::json& value);

// What the commands answer, as the pages see it.
shape::Shape app_status_result();
shape::Shape startup_status_result();

}  // namespace ombrelin::app
