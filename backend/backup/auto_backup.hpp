#pragma once
// The automatic backup made once at start-up: at most one copy in 20 hours,
// the newest 14 automatic copies kept.

#include <chrono>
#include <filesystem>
#include <vector>

#include "db/database.hpp"

namespace ombrelin {

// Takes the database lock itself. Throws AppError on failure.
void run_auto_backup(db::DbHandle& db, const std::filesystem::path& data_dir);
// The same at a given moment; `now` decides the 20-hour rule, the copy's
// name and the stored time.
void run_auto_backup(db::DbHandle& db, const std::filesystem::path& data_dir,
                     std::chrono::system_clock::time_point now);

// The automatic copies ("auto-" ... ".db") among a folder's entries, oldest
// first (ascending path order); every other entry is left out.
std::vector<std::filesystem::path> prune_auto_backups(const std::vector<std::filesystem::path>& listing);

}  // namespace ombrelin
