#pragma once
// Starting the program afresh in the same process, as after an update.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace ombrelin::shell {

// Replaces this process with `program` and `arguments` (the first being the
// name it was started as). Every descriptor but the standard three closes
// on the way, so no socket, lock or file of this run passes to the next.
// Returns only by throwing AppError, when the exec failed.
[[noreturn]] void exec_program(const std::filesystem::path& program, const std::vector<std::string>& arguments);

struct TrialLimits {
  // A new program that has not confirmed its start by then is taken for
  // hung: it is ended and the previous one put back.
  std::chrono::milliseconds start_deadline{std::chrono::seconds(120)};
  // How long an ended program may take to go before it is killed.
  std::chrono::milliseconds end_grace{std::chrono::seconds(5)};
};

// Starts `program` afresh after the run that installed it. While it is on
// trial (installed, not yet started once) it runs as a child that is watched
// until it confirms its start: if it ends in failure before that, does not
// confirm within the start deadline, or cannot be started at all, the
// previous program is put back and this process becomes it. A child that
// ends well without confirming (it handed over to a running instance) is no
// failure. Otherwise this process becomes the program itself, or, once the
// child confirmed, answers 0 and leaves it running. Throws AppError when
// nothing could be started.
int relaunch_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     TrialLimits limits = {});

}  // namespace ombrelin::shell
