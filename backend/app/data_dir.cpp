#include "app/data_dir.hpp"

#include <cstdlib>

#include "app/error.hpp"
#include "db/database.hpp"

namespace fs = std::filesystem;

namespace ombrelin {

fs::path primary_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / kAppId;
  const char* home = std::getenv("HOME");
  if (!home || !*home) throw AppError::shell("unknown path: the home folder is not set");
  return fs::path(home) / ".local" / "share" / kAppId;
}

fs::path choose_data_dir(const fs::path& primary) {
  const fs::path legacy = primary.parent_path() / kLegacyAppId;
  // fs::exists throws on errors other than absence, which fails start-up.
  fs::path chosen = primary;
  if (!fs::exists(primary / db::kDatabaseFileName) && fs::exists(legacy / db::kDatabaseFileName)) {
    chosen = legacy;
  }
  fs::create_directories(chosen);
  return chosen;
}

}  // namespace ombrelin
