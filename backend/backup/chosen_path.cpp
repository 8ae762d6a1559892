/*
 * Refuses user-chosen paths that hold a NUL, or whose target exists as something other than a file
 * or a folder.
 */
#include "backup/chosen_path.hpp"

#include <system_error>

#include "core/error.hpp"

namespace ombrelin::backup {

namespace fs = std::filesystem;

const std::string& require_plain_path(const std::string& text) {
  if (text.find('\0') != std::string::npos) throw AppError::msg("That file name is not valid. Choose another file.");
  return text;
}

void require_replaceable_target(const fs::path& target) {
  std::error_code unreadable;
  const fs::file_status found = fs::status(target, unreadable);
  // A status that cannot be read passes rather than throws, leaving that failure to the writer.
  if (unreadable || !fs::exists(found) || fs::is_regular_file(found) || fs::is_directory(found)) return;
  throw AppError::msg("That is not an ordinary file and cannot be replaced. Choose another file name.");
}

}  // namespace ombrelin::backup
