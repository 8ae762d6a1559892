#pragma once
// The program's own backups folder and how copies are named and reported.

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/json_shape.hpp"

namespace ombrelin::backup {

using Clock = std::chrono::system_clock;

// <data folder>/backups.
std::filesystem::path backups_folder(const std::filesystem::path& data_dir);

// Creates the folder when missing and keeps it to its owner (0700): the
// copies hold password hashes and the receipt signing key.
void make_private_folder(const std::filesystem::path& folder);

// The database files in the backups folder, the latest written first: plain
// files (links not followed) named "*.db" that begin as a SQLite database
// does. None when the folder cannot be read.
std::vector<std::filesystem::path> copies_newest_first(const std::filesystem::path& data_dir);

// When a copy was written, as the owner reads it: "YYYY-MM-DD HH:MM:SS",
// local time; empty when the file cannot be read.
std::string saved_at(const std::filesystem::path& copy);

// The PC's local time as "%Y%m%d-%H%M%S", for copy names.
std::string local_stamp(Clock::time_point when);

// `<folder>/<stem><ending>` stamped with the local time now, or with "-2",
// "-3", ... after the stamp when that name is taken (two within a second):
// nothing kept is ever overwritten. The data folder's lock keeps other
// programs from taking the name meanwhile.
std::filesystem::path unused_stamped_path(const std::filesystem::path& folder, const std::string& stem,
                                          const std::string& ending);

// One database copy as the backup commands report it.
struct BackupEntry {
  std::string path;
  uint64_t bytes = 0;
  std::string created_at;
};
nlohmann::ordered_json to_json(const BackupEntry& entry);
shape::Shape backup_entry_shape();

// An entry of the backups folder with its size and time (a link is not
// followed); none when it is gone since the folder was read (a copy pruned
// meanwhile), so one such file never fails the whole listing.
std::optional<BackupEntry> listed_backup_entry(const std::filesystem::path& path);

}  // namespace ombrelin::backup
