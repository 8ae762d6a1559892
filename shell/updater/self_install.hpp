#pragma once
// Puts a new program in place of the old one so that nothing ever sees half
// a file: written beside it, flushed to disk, then renamed over it.

#include <filesystem>
#include <string_view>

namespace ombrelin::shell {

// Replaces the regular file `target` with `contents`, keeping its permission
// bits. On failure the old file is untouched and nothing is left beside it.
// Throws AppError::Msg.
void replace_file_atomically(const std::filesystem::path& target, std::string_view contents);

}  // namespace ombrelin::shell
