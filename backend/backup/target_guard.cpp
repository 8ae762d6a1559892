#include "backup/target_guard.hpp"

#include "backup/backup_folder.hpp"

#include <sqlite3.h>

#include <array>
#include <system_error>

namespace ombrelin::backup {

namespace fs = std::filesystem;

fs::path live_database_path(db::Connection& live) {
  const char* name = sqlite3_db_filename(live.getHandle(), "main");
  return fs::path(name ? name : "");
}

namespace {

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) {
    const bool same = fs::equivalent(a, b, ec);
    if (!ec) return same;
  }
  const auto canonical_a = fs::weakly_canonical(a, ec);
  if (ec) return false;
  const auto canonical_b = fs::weakly_canonical(b, ec);
  return !ec && canonical_a == canonical_b;
}

// True when `path` is `folder` or lies below it; both are canonical.
bool is_within(const fs::path& folder, const fs::path& path) {
  auto folder_part = folder.begin();
  auto path_part = path.begin();
  for (; folder_part != folder.end(); ++folder_part, ++path_part) {
    // A trailing separator leaves an empty last element.
    if (folder_part->empty() && std::next(folder_part) == folder.end()) return true;
    if (path_part == path.end() || *folder_part != *path_part) return false;
  }
  return true;
}

}  // namespace

void refuse_live_database_target(db::Connection& live, const fs::path& target) {
  const fs::path database = live_database_path(live);
  if (database.empty()) return;  // an in-memory database has no file to protect
  const std::array<std::string, 4> suffixes{"", "-wal", "-shm", "-journal"};
  for (const auto& suffix : suffixes) {
    if (same_file(target, fs::path(database.native() + suffix))) {
      throw AppError::msg("This file belongs to the program's own database. Choose another file.");
    }
  }
}

void refuse_data_folder_target(const fs::path& data_dir, const fs::path& target) {
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(fs::absolute(data_dir), ec);
  if (ec || folder.empty()) return;
  const fs::path chosen = fs::weakly_canonical(fs::absolute(target), ec);
  if (ec || !is_within(folder, chosen)) return;
  // The backups folder (made by the first copy into it) is the one place in
  // there meant for copies; a link standing in its place does not count.
  const fs::path backups = backups_folder(folder);
  const fs::file_status backups_status = fs::symlink_status(backups, ec);
  const bool real_backups = fs::is_directory(backups_status) || backups_status.type() == fs::file_type::not_found;
  if (real_backups && is_within(backups, chosen) && chosen != backups) return;
  throw AppError::msg("This file would be inside the program's data folder. Choose a file in another folder.");
}

}  // namespace ombrelin::backup
