#include "backup/target_guard.hpp"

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

}  // namespace ombrelin::backup
