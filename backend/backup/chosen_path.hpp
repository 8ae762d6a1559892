#pragma once
// File names that a user chose for a backup, an export or a restore.

#include <filesystem>
#include <string>

namespace ombrelin::backup {

// Throws Msg for a name with a NUL character: the system would read it only
// up to there, so the file touched and the name reported would differ.
const std::string& require_plain_path(const std::string& text);

// Throws Msg when something other than a file (a pipe, a device, a socket)
// stands at the path a copy or an export would replace. Nothing there, a
// file, or a folder (refused by the writer with a file error) pass.
void require_replaceable_target(const std::filesystem::path& target);

}  // namespace ombrelin::backup
