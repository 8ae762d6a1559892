#pragma once
// Keeps copies and exports off the live database: on Linux an open database
// file can be deleted or truncated under the program.

#include <filesystem>

#include "db/sql.hpp"

namespace ombrelin::backup {

// The live database's file as SQLite opened it (absolute).
std::filesystem::path live_database_path(db::Connection& live);

// Throws Msg when `target` is the live database file or its "-wal", "-shm"
// or "-journal" companion: the same file by device and inode when both
// exist, the same canonical path otherwise.
void refuse_live_database_target(db::Connection& live, const std::filesystem::path& target);

// Throws Msg when `target` lies inside the data folder (links followed)
// other than in its backups folder: a chosen copy or export must never
// replace what the program keeps there, such as its folder lock.
void refuse_data_folder_target(const std::filesystem::path& data_dir, const std::filesystem::path& target);

}  // namespace ombrelin::backup
