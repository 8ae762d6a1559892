#pragma once
// Puts a new program in place of the old one so that nothing ever sees half
// a file: written beside it, flushed to disk, then renamed over it.

#include <filesystem>
#include <string_view>

namespace ombrelin::shell {

// Replaces the regular file `target` with `contents`, keeping its permission
// bits, and keeps the old file beside it as previous_program_path(target).
// On failure the old file is untouched and nothing new is left beside it.
// Throws AppError::Msg.
void replace_file_atomically(const std::filesystem::path& target, std::string_view contents);

// Writes `contents` (owner-only) to `target` the same way, keeping nothing
// of what stood there. Throws AppError::Msg.
void write_file_atomically(const std::filesystem::path& target, std::string_view contents);

// Flushes to disk the folder holding `target`, so that a rename there
// lasts; best effort.
void sync_folder_of(const std::filesystem::path& target);

// An installed program is on trial until it has started once: "<program>.previous"
// holds the program it replaced (update_trial.hpp ends the trial).
std::filesystem::path previous_program_path(const std::filesystem::path& program);
bool program_on_trial(const std::filesystem::path& program);

}  // namespace ombrelin::shell
