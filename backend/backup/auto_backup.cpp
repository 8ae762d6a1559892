#include "backup/auto_backup.hpp"

namespace ombrelin {

// Backups are not built yet; start-up goes on without one.
void run_auto_backup(db::DbHandle&, const std::filesystem::path&) {}

}  // namespace ombrelin
