#pragma once
// The automatic backup made once at start-up.

#include <filesystem>

#include "db/database.hpp"

namespace ombrelin {

// Takes the database lock itself. Throws AppError on failure.
void run_auto_backup(db::DbHandle& db, const std::filesystem::path& data_dir);

}  // namespace ombrelin
