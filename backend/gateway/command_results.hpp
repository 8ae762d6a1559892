#pragma once
// Reading the results a terminal posts for the commands it was handed:
// one line per command, "ID=12&Return=0&CMD=ENROLL_FP".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::gateway {

struct CommandResult {
  int64_t id = 0;
  std::string return_code;  // empty when absent
  std::string command;      // "CMD", read but not used
};

// Every line that ends up with a readable "ID", in order. Keys are exact
// ("ID", "Return", "CMD"), the later pair wins, keys and values are trimmed.
std::vector<CommandResult> parse_command_results(std::string_view body);

}  // namespace ombrelin::gateway
