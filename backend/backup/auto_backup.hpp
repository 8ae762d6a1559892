#pragma once
// The automatic backup made once at start-up: at most one copy in 20 hours,
// the newest 14 automatic copies kept. A copy counts only once checked
// whole: until then it lies under a temporary name that nothing lists,
// prunes or restores, and one that fails its check is removed.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backup/database_copy.hpp"
#include "db/database.hpp"

namespace ombrelin {

// An automatic copy made and not yet checked.
struct PendingAutoBackup {
  backup::CopyAside copy;
  // The data's replacements (see DbHandle) when the copy was made.
  uint64_t replacements = 0;
  std::chrono::system_clock::time_point made_at;
};

// The part that runs in start-up's path, under the database lock: the
// 20-hour rule and the copy. None when no copy is due. Throws AppError.
std::optional<PendingAutoBackup> make_auto_backup(db::DbHandle& db, const std::filesystem::path& data_dir,
                                                  std::chrono::system_clock::time_point now);

// The rest, which may run beside the program's work: checks the copy. A
// sound one takes its "auto-" name, last_auto_backup is stored (unless a
// restore has replaced the data meanwhile) and the oldest automatic
// copies beyond 14 are removed, never the one just made. A damaged one is
// removed with nothing else changed, so the next start tries again; the
// answer is then what the owner is told, naming the newest sound copy in
// the backups folder. Throws AppError when storing or listing fails.
std::optional<std::string> check_auto_backup(PendingAutoBackup pending, db::DbHandle& db,
                                             const std::filesystem::path& data_dir);

// Both in a row; `now` decides the 20-hour rule, the copy's name and the
// stored time.
std::optional<std::string> run_auto_backup(db::DbHandle& db, const std::filesystem::path& data_dir,
                                           std::chrono::system_clock::time_point now);
std::optional<std::string> run_auto_backup(db::DbHandle& db, const std::filesystem::path& data_dir);

// The automatic copies ("auto-" ... ".db") among a folder's entries, oldest
// first (ascending path order); every other entry is left out.
std::vector<std::filesystem::path> prune_auto_backups(const std::vector<std::filesystem::path>& listing);

}  // namespace ombrelin
