#include "backup/auto_backup.hpp"

#include <algorithm>
#include <cstdio>

#include "backup/backup_folder.hpp"
#include "backup/copy_check.hpp"
#include "backup/temporary_copy.hpp"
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

// The copy just made is the newest sound one whatever its name sorts as (a
// clock set back names it older than the rest), so it is never removed.
void prune_beyond_kept(const fs::path& folder, const fs::path& just_made) {
  std::vector<fs::path> listing;
  for (const auto& entry : fs::directory_iterator(folder)) listing.push_back(entry.path());
  auto copies = prune_auto_backups(listing);
  std::erase(copies, just_made);
  for (std::size_t i = 0; i + kKeptCopies < copies.size() + 1; ++i) {
    std::error_code ignored;  // a copy that cannot be deleted now goes at a later start
    fs::remove(copies[i], ignored);
  }
}

// Only into the data the copy was made of: a restore meanwhile brought the
// time that came with its own data.
void store_copy_time(db::DbHandle& db, const PendingAutoBackup& pending) {
  auto conn = db.lock();
  if (db.replacements() != pending.replacements) return;
  set_app_meta(*conn, "last_auto_backup", utc_timestamp(pending.made_at));
}

std::string damaged_copy_warning(const fs::path& data_dir) {
  const std::string said = "The gym database may be damaged: today's automatic backup failed its check and was not kept. ";
  for (const fs::path& copy : backup::copies_newest_first(data_dir)) {
    if (!backup::fault_in_copy(copy)) {
      return said + "The newest good copy on this PC is " + copy.string() + ", saved " + backup::saved_at(copy) + ".";
    }
  }
  return said + "There is no good copy of it in " + backup::backups_folder(data_dir).string() + ".";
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

std::optional<PendingAutoBackup> make_auto_backup(db::DbHandle& db, const fs::path& data_dir, Clock::time_point now) {
  const fs::path folder = backup::backups_folder(data_dir);
  auto conn = db.lock();
  if (!is_setup_complete(*conn)) return std::nullopt;
  if (copied_recently(read_app_meta(*conn, "last_auto_backup"), now)) return std::nullopt;
  backup::make_private_folder(folder);
  return PendingAutoBackup{
      backup::backup_database_aside(*conn, folder / ("auto-" + backup::local_stamp(now) + ".db"), data_dir),
      db.replacements(), now};
}

std::optional<std::string> check_auto_backup(PendingAutoBackup pending, db::DbHandle& db, const fs::path& data_dir) {
  if (auto fault = backup::fault_in_copy(pending.copy.file->path())) {
    std::fprintf(stderr, "The automatic backup failed its check: %s\n", fault->c_str());
    // Removed before the newest sound copy is looked for.
    pending.copy = backup::CopyAside({}, nullptr);
    return damaged_copy_warning(data_dir);
  }
  pending.copy.rename_onto_target();
  store_copy_time(db, pending);
  prune_beyond_kept(pending.copy.target.parent_path(), pending.copy.target);
  return std::nullopt;
}

std::optional<std::string> run_auto_backup(db::DbHandle& db, const fs::path& data_dir, Clock::time_point now) {
  auto pending = make_auto_backup(db, data_dir, now);
  if (!pending) return std::nullopt;
  return check_auto_backup(std::move(*pending), db, data_dir);
}

std::optional<std::string> run_auto_backup(db::DbHandle& db, const fs::path& data_dir) {
  return run_auto_backup(db, data_dir, Clock::now());
}

}  // namespace ombrelin
