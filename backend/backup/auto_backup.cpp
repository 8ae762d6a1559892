#include "backup/auto_backup.hpp"

#include <algorithm>
#include <optional>

#include "backup/backup_folder.hpp"
#include "backup/database_copy.hpp"
#include "db/gym.hpp"
#include "core/clock.hpp"
#include "core/unicode.hpp"
#include "db/meta.hpp"

namespace ombrelin {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

constexpr std::chrono::seconds kMinimumGap{72'000};
constexpr std::size_t kKeptCopies = 14;

// Whether the last automatic copy is recent enough to skip this start.
bool copied_recently(const std::optional<std::string>& stored, Clock::time_point now) {
  if (!stored) return false;
  const auto last = parse_utc_timestamp(*stored);
  if (!last) return false;
  // A stored time in the future counts as recent until 20 hours after it.
  return std::chrono::duration_cast<std::chrono::seconds>(now - *last) < kMinimumGap;
}

}  // namespace

std::vector<fs::path> prune_auto_backups(const std::vector<fs::path>& listing) {
  std::vector<fs::path> copies;
  for (const auto& path : listing) {
    const std::string name = path.filename().string();
    if (unicode::is_well_formed(name) && name.starts_with("auto-") && name.ends_with(".db")) copies.push_back(path);
  }
  std::sort(copies.begin(), copies.end());
  return copies;
}

void run_auto_backup(db::DbHandle& db, const fs::path& data_dir) { run_auto_backup(db, data_dir, Clock::now()); }

void run_auto_backup(db::DbHandle& db, const fs::path& data_dir, Clock::time_point now) {
  const fs::path folder = backup::backups_folder(data_dir);
  {
    auto conn = db.lock();
    if (!is_setup_complete(*conn)) return;
    if (copied_recently(read_app_meta(*conn, "last_auto_backup"), now)) return;
    backup::make_private_folder(folder);
    backup::backup_database_to(*conn, folder / ("auto-" + backup::local_stamp(now) + ".db"), data_dir);
    set_app_meta(*conn, "last_auto_backup", utc_timestamp(now));
  }

  std::vector<fs::path> listing;
  for (const auto& entry : fs::directory_iterator(folder)) listing.push_back(entry.path());
  const auto copies = prune_auto_backups(listing);
  for (std::size_t i = 0; i + kKeptCopies < copies.size(); ++i) {
    std::error_code ignored;  // a copy that cannot be deleted now goes at a later start
    fs::remove(copies[i], ignored);
  }
}

}  // namespace ombrelin
