#pragma once
// Starting the program afresh in the same process, as after an update.

#include <filesystem>
#include <string>
#include <vector>

namespace ombrelin::shell {

// Replaces this process with `program` and `arguments` (the first being the
// name it was started as). Every descriptor but the standard three closes
// on the way, so no socket, lock or file of this run passes to the next.
// Returns only by throwing AppError, when the exec failed.
[[noreturn]] void exec_program(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace ombrelin::shell
