/*
 * Finds the per-user data folder (from XDG_DATA_HOME, else HOME), chooses between it and its
 * legacy sibling by where a database file already is, creates the chosen folder owner-only, and
 * later strips group and others' rights from what is in it. choose_data_dir ends in
 * make_private_dir, so any folder it answers exists and is a directory. tighten_data_folder tries
 * every entry even after one fails and answers only the first failure's text.
 */
#include "app/data_dir.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "app/data_folder_lock.hpp"
#include "core/error.hpp"
#include "backup/backup_folder.hpp"
#include "db/database.hpp"

namespace fs = std::filesystem;

namespace ombrelin {
namespace {

// Removing this mask keeps only the owner's bits: a folder at 0755 becomes 0700, a file at 0644
// becomes 0600.
constexpr fs::perms kGroupAndOthers = fs::perms::group_all | fs::perms::others_all;

// Takes group and others' rights away from one folder or regular file;
// anything else (missing, a symbolic link, a device) is left as it is.
void restrict_entry(const fs::path& path, bool follow_link, std::string& failure) {
  std::error_code ec;
  // Only the data folder itself is followed through a link; every other entry is examined as the
  // link itself, so a link is never a regular file or folder here and is skipped.
  const fs::file_status status = follow_link ? fs::status(path, ec) : fs::symlink_status(path, ec);
  if (ec || !(fs::is_regular_file(status) || fs::is_directory(status))) return;
  // Already private: no permissions call is made at all.
  if ((status.permissions() & kGroupAndOthers) == fs::perms::none) return;
  fs::permissions(path, kGroupAndOthers, fs::perm_options::remove, ec);
  // Later entries are still tried; only the first failure's text is kept.
  if (ec && failure.empty()) failure = path.string() + ": " + ec.message();
}

}  // namespace

fs::path primary_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // An empty or relative XDG_DATA_HOME is ignored and HOME is used.
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / kAppId;
  const char* home = std::getenv("HOME");
  if (!home || !*home) throw AppError::shell("unknown path: the home folder is not set");
  return fs::path(home) / ".local" / "share" / kAppId;
}

fs::path choose_data_dir(const fs::path& primary) {
  const fs::path legacy = primary.parent_path() / kLegacyAppId;
  // fs::exists throws on errors other than absence, which fails start-up.
  fs::path chosen = primary;
  // The legacy folder wins only when the primary has no database and the legacy one has; with both
  // present, the primary is kept.
  if (!fs::exists(primary / db::kDatabaseFileName) && fs::exists(legacy / db::kDatabaseFileName)) {
    chosen = legacy;
  }
  make_private_dir(chosen);
  return chosen;
}

void make_private_dir(const fs::path& folder) {
  // Parents are created with the process's default rights; only the last folder gets 0700.
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path());
  // Created with its final rights, never readable by others for a moment.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw fs::filesystem_error("cannot create the folder", folder, std::error_code(errno, std::generic_category()));
  }
  // EEXIST is also raised when a plain file holds the name, so the result is checked to be a
  // folder.
  if (!fs::is_directory(folder)) {
    throw fs::filesystem_error("cannot create the folder", folder, std::make_error_code(std::errc::not_a_directory));
  }
}

std::string tighten_data_folder(const fs::path& data_dir) {
  std::string failure;
  restrict_entry(data_dir, true, failure);
  const std::string database = (data_dir / db::kDatabaseFileName).string();
  // The empty suffix stands for the database file itself.
  for (const char* companion : {"", "-wal", "-shm", "-journal"}) {
    restrict_entry(database + companion, false, failure);
  }
  restrict_entry(DataFolderLock::lock_file(data_dir), false, failure);

  const fs::path backups = backup::backups_folder(data_dir);
  restrict_entry(backups, false, failure);
  std::error_code ec;
  // A link named like the backups folder is not entered; a status error makes this false and skips
  // the loop.
  if (fs::is_directory(fs::symlink_status(backups, ec))) {
    // Only direct entries are tightened, and the walk stops at the first iteration error.
    for (fs::directory_iterator it(backups, ec), end; !ec && it != end; it.increment(ec)) {
      restrict_entry(it->path(), false, failure);
    }
    if (ec && failure.empty()) failure = backups.string() + ": " + ec.message();
  }
  return failure;
}

}  // namespace ombrelin
