/*
 * Builds an XDG autostart desktop entry that runs this program with --minimized, and writes,
 * removes or checks that entry at a given path. exec_argument quotes and escapes the program path
 * for the Exec key, and autostart_entry places it in fixed entry text. enable writes the text to a
 * side file and renames that file over the entry. Filesystem failures are rethrown as AppError.
 */
#include "autostart.hpp"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "app/data_dir.hpp"
#include "core/error.hpp"

namespace fs = std::filesystem;

namespace ombrelin::shell {
namespace {

// Characters that make an Exec argument need double quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// The string-value escapes of a desktop entry, applied over the quoting.
std::string escape_string_value(std::string_view text) {
  // This runs after exec_argument's own quoting, so a backslash in a quoted path ends up as four:
  // "\" becomes "\\" when quoted, then "\\\\" here.
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string exec_argument(std::string_view argument) {
  std::string quoted;
  // An empty argument is still quoted, so it stays one argument ("") in the Exec line.
  const bool needs_quotes = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
  if (needs_quotes) quoted += '"';
  for (char c : argument) {
    // Percent signs are doubled whether or not the argument is quoted, so nothing in the path
    // reads as a field code.
    if (c == '%') {
      quoted += "%%";
    } else if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) {
      quoted += '\\';
      quoted += c;
    } else {
      quoted += c;
    }
  }
  if (needs_quotes) quoted += '"';
  return escape_string_value(quoted);
}

std::string autostart_entry(const fs::path& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Ombrelin Zorivar\n"
         "Exec=" +
         exec_argument(program.string()) +
         " --minimized\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Autostart::Autostart(fs::path entry_file, fs::path program)
    : entry_file_(std::move(entry_file)), program_(std::move(program)) {}

fs::path Autostart::default_entry_file() {
  fs::path config;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // An empty or relative XDG_CONFIG_HOME is ignored, and $HOME/.config is used in its place.
  if (xdg && *xdg && fs::path(xdg).is_absolute()) {
    config = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) throw AppError::shell("unknown path: the home folder is not set");
    config = fs::path(home) / ".config";
  }
  return config / "autostart" / (std::string(kAppId) + ".desktop");
}

// On Linux, /proc/self/exe is a link to the running executable, and read_symlink throws if the
// link can't be read.
fs::path Autostart::current_program() { return fs::read_symlink("/proc/self/exe"); }

void Autostart::enable() const {
  // Written beside the entry and renamed over it, so a session that starts
  // meanwhile never reads half an entry.
  const fs::path partial = entry_file_.string() + ".partial";
  try {
    fs::create_directories(entry_file_.parent_path());
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      out << autostart_entry(program_);
      out.close();
      // The stream is checked after close, so a failure that shows only when buffered data is
      // flushed is still caught.
      if (!out) throw AppError::io("could not write " + partial.string());
    }
    fs::rename(partial, entry_file_);
  } catch (...) {
    // An error_code is used so that a failed cleanup can't replace the exception being reported.
    std::error_code ignored;
    fs::remove(partial, ignored);
    throw current_exception_as_app_error();
  }
}

void Autostart::disable() const {
  try {
    // fs::remove returns false without throwing when the file is already gone.
    fs::remove(entry_file_);
  } catch (...) {
    throw current_exception_as_app_error();
  }
}

bool Autostart::is_enabled() const {
  std::error_code ec;
  // The error_code overload makes a path that is missing or can't be read count as not enabled,
  // instead of throwing.
  return fs::is_regular_file(entry_file_, ec);
}

}  // namespace ombrelin::shell
