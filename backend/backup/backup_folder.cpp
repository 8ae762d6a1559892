/*
 * Finds, names and reports the database copies under <data folder>/backups. copies_newest_first
 * and saved_at find and describe a sound copy to name in a warning. local_stamp and
 * unused_stamped_path give new copies their names. listed_backup_entry, to_json and
 * backup_entry_shape produce the entries the backup commands list.
 */
#include "backup/backup_folder.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <tuple>

#include "core/clock.hpp"
#include "db/database.hpp"

namespace ombrelin::backup {

namespace fs = std::filesystem;

fs::path backups_folder(const fs::path& data_dir) { return data_dir / "backups"; }

void make_private_folder(const fs::path& folder) {
  fs::create_directories(folder);
  // replace sets exactly owner read, write and execute, so any group or other bits are dropped,
  // even on a folder that already existed.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
}

std::vector<fs::path> copies_newest_first(const fs::path& data_dir) {
  struct Copy {
    fs::path path;
    struct timespec written;
  };
  std::vector<Copy> copies;
  std::error_code ec;
  // With the error_code form, an unreadable folder or an error partway through ends the loop with
  // what was gathered so far, rather than throwing.
  for (auto it = fs::directory_iterator(backups_folder(data_dir), ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const fs::path& path = it->path();
    struct stat st {};
    // lstat does not follow links, so a link named .db fails S_ISREG and is skipped. Thanks to
    // short-circuiting, begins_as_database is only asked about plain files.
    if (path.extension() != ".db" || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !db::begins_as_database(path)) {
      continue;
    }
    copies.push_back({path, st.st_mtim});
  }
  std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
    // Equal modification times fall back to the path, also descending, so copies written in the
    // same instant still come out in a fixed order.
    return std::tie(a.written.tv_sec, a.written.tv_nsec, a.path) > std::tie(b.written.tv_sec, b.written.tv_nsec, b.path);
  });
  std::vector<fs::path> paths;
  for (auto& copy : copies) paths.push_back(std::move(copy.path));
  return paths;
}

std::string saved_at(const fs::path& copy) {
  struct stat st {};
  if (::lstat(copy.c_str(), &st) != 0) return "";
  // Only the whole seconds of the modification time are used, and a 'T' between date and time
  // becomes a space.
  std::string text = format_wall_time(local_wall_time(std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec)));
  std::replace(text.begin(), text.end(), 'T', ' ');
  return text;
}

std::string local_stamp(Clock::time_point when) { return format_file_stamp(local_wall_time(when)); }

fs::path unused_stamped_path(const fs::path& folder, const std::string& stem, const std::string& ending) {
  const std::string stamped = stem + local_stamp(Clock::now());
  fs::path candidate = folder / (stamped + ending);
  // symlink_status makes even a dangling link count as taken. Example: if the stamped name exists,
  // "-2" is tried, then "-3", until a name is free.
  for (int n = 2; fs::exists(fs::symlink_status(candidate)); ++n) {
    candidate = folder / (stamped + "-" + std::to_string(n) + ending);
  }
  return candidate;
}

std::optional<BackupEntry> listed_backup_entry(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // A vanished entry gives none. Any other lstat failure throws with its errno, so a real read
    // fault still fails the listing.
    if (errno == ENOENT) return std::nullopt;
    throw fs::filesystem_error("cannot read a backup entry", path, std::error_code(errno, std::generic_category()));
  }
  // A directory reports 0 bytes. createdAt is the modification time in UTC, in whole seconds.
  return BackupEntry{path.string(), S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size),
                     utc_timestamp(Clock::from_time_t(st.st_mtim.tv_sec))};
}

nlohmann::ordered_json to_json(const BackupEntry& entry) {
  return {{"path", entry.path}, {"bytes", entry.bytes}, {"createdAt", entry.created_at}};
}

shape::Shape backup_entry_shape() {
  using namespace shape;
  return record("BackupEntry", {{"path", text()}, {"bytes", integer()}, {"createdAt", text()}});
}

}  // namespace ombrelin::backup
