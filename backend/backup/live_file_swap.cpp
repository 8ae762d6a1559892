#include "backup/live_file_swap.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "db/database.hpp"

namespace ombrelin::backup {

namespace fs = std::filesystem;

namespace {

// Another program holding the file answers busy at once; the copy-in
// taken instead waits for it in its own way.
constexpr int kBriefWaitMs = 100;

}  // namespace

bool on_one_file_system(const fs::path& a, const fs::path& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev;
}

std::optional<LiveFileLockdown> LiveFileLockdown::take(db::Connection& live) {
  // Given back by its destructor whatever the step that fails.
  LiveFileLockdown lockdown(live);
  try {
    db::BriefBusyWait brief(live, kBriefWaitMs);
    // Statements of the data about to leave compile nothing into the switch.
    live.prepared().drop_idle();
    // Copies the log into the file and removes it with its index; refused
    // while any other connection has the file open.
    if (db::text(db::query_row(live, "PRAGMA journal_mode = DELETE"), 0) != "delete") return std::nullopt;
    // Held from here until the connection closes: nobody opens the file
    // meanwhile.
    live.exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;");
  } catch (const SQLite::Exception&) {
    return std::nullopt;
  }
  return lockdown;
}

LiveFileLockdown::~LiveFileLockdown() {
  if (!live_) return;
  try {
    // Normal locking takes effect at the next access of the file, before
    // the log comes back: a log opened in exclusive mode has no index that
    // the readers could share.
    live_->exec("PRAGMA locking_mode = NORMAL");
    db::scalar_integer(*live_, "SELECT count(*) FROM sqlite_schema");
  } catch (const std::exception&) {
  }
  try {
    db::apply_connection_setup(*live_);
  } catch (const std::exception&) {
    // It still works in rollback-journal mode; the next start sets it up.
  }
}

void LiveFileLockdown::strand() {
  if (!live_) return;
  try {
    live_->exec("PRAGMA query_only = ON");
  } catch (const std::exception&) {
  }
  live_ = nullptr;
}

bool exchange_files(const fs::path& a, const fs::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP || errno == EXDEV) return false;
  throw fs::filesystem_error("cannot exchange the files", a, b, std::error_code(errno, std::generic_category()));
}

}  // namespace ombrelin::backup
