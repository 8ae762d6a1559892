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

// Starts `program` afresh after the run that installed it. While it is on
// trial (installed, not yet started once) it runs as a child that is watched
// until it confirms its start: if it ends in failure before that, or cannot
// be started at all, the previous program is put back and this process
// becomes it. Otherwise this process becomes the program itself, or, once
// the child confirmed, answers 0 and leaves it running. Throws AppError when
// nothing could be started.
int relaunch_program(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace ombrelin::shell
