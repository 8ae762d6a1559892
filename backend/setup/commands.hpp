#pragma once
// The setup commands as the command table calls them.

#include <any>
#include <nlohmann/json.hpp>

#include "state/command.hpp"

namespace ombrelin::setup {

// Hashes the owner's password on the hashing thread; the body then sets the
// gym up on the writer's.
std::optional<Result> prepare_complete_setup(CommandContext& ctx);
Result complete_setup_command(CommandContext& ctx);

// Reads the `SetupInput` argument; throws json_read::Mismatch.
std::any read_setup_input(const nlohmann::json& value);
shape::Shape setup_input_shape();

}  // namespace ombrelin::setup
