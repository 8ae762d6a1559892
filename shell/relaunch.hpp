#pragma once
// Starting the program afresh in the same process, as after an update.

#include <filesystem>
#include <string>
#include <vector>

#include "exec_program.hpp"
#include "update_trial.hpp"

namespace ombrelin::shell {

// Starts `program` afresh after the run that installed it. While it is on
// trial it runs as a child that is watched until it confirms its start,
// after the database of `data_folder` was copied and the trial noted on disk
// (update_trial.hpp). If it ends without confirming (unless it handed over
// to a copy of the program holding the data), does not confirm within the
// start deadline, or cannot be started at all, the previous program and the
// data of before are put back and this process becomes the previous program.
// Otherwise this process becomes the program itself, or, once the child
// confirmed, answers 0 and leaves it running. Throws AppError when nothing
// could be started.
int relaunch_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const std::filesystem::path& data_folder, TrialLimits limits = {});

}  // namespace ombrelin::shell
