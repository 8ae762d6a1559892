#pragma once
// Starting a program in this process's place, or beside it, with nothing of
// this run passed on but the standard three descriptors.

#include <filesystem>
#include <string>
#include <vector>

namespace ombrelin::shell {

// Marks every descriptor from `first` on close-on-exec.
void close_on_exec_from(int first);

// `arguments` as exec and spawn calls take them; valid while `arguments` is.
std::vector<char*> argv_of(const std::vector<std::string>& arguments);

// Replaces this process with `program` and `arguments` (the first being the
// name it was started as). Every descriptor but the standard three closes
// on the way, so no socket, lock or file of this run passes to the next.
// Returns only by throwing AppError, when the exec failed.
[[noreturn]] void exec_program(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace ombrelin::shell
