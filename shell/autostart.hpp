#pragma once
// Starting with the user's session: an XDG autostart entry that launches this
// program with --minimized.

#include <filesystem>
#include <string>
#include <string_view>

namespace ombrelin::shell {

// One argument quoted for a desktop entry's Exec key, field codes escaped.
std::string exec_argument(std::string_view argument);

// The whole entry for `program`.
std::string autostart_entry(const std::filesystem::path& program);

class Autostart {
 public:
  // `entry_file`: usually default_entry_file(); `program`: what it starts.
  Autostart(std::filesystem::path entry_file, std::filesystem::path program);

  // $XDG_CONFIG_HOME/autostart/<app id>.desktop (~/.config when unset).
  // Throws AppError::Shell when no home is known.
  static std::filesystem::path default_entry_file();
  // The running program's own absolute path.
  static std::filesystem::path current_program();

  // Writes the entry (replacing an older one whole). Throws AppError.
  void enable() const;
  // Removes the entry; nothing to remove is fine. Throws AppError.
  void disable() const;
  bool is_enabled() const;

 private:
  std::filesystem::path entry_file_;
  std::filesystem::path program_;
};

}  // namespace ombrelin::shell
