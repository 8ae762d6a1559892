#include "backup/restore_source.hpp"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "backup/online_backup.hpp"
#include "db/database.hpp"

namespace ombrelin::backup {
namespace {

namespace fs = std::filesystem;

constexpr int kBusyAttempts = 3;
constexpr std::chrono::milliseconds kBusyPause{100};

AppError not_a_backup() { return AppError::msg("This file is not an Ombrelin Zorivar backup."); }

int64_t pragma_integer(db::Connection& conn, const char* pragma) {
  db::Statement s(conn, std::string("PRAGMA ") + pragma);
  if (!s.executeStep()) throw AppError::db(std::string(db::kNoRows));
  return s.getColumn(0).getInt64();
}

}  // namespace

RestoreSource::Identity RestoreSource::identity_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Identity{0, 0, -1, {0, 0}};
  return Identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

RestoreSource RestoreSource::open(const fs::path& path) {
  std::unique_ptr<db::Connection> conn;
  int64_t version = 0;
  try {
    // Read-only and without URI or create: a missing file stays missing and
    // the chosen name never becomes open options.
    conn = std::make_unique<db::Connection>(path.string(), SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX);
    version = pragma_integer(*conn, "user_version");
  } catch (const std::exception&) {
    throw not_a_backup();
  }
  // Our schema starts at version 1; anything below is another program's file.
  if (version < 1) throw not_a_backup();
  if (version > db::kSchemaVersion) {
    throw AppError::msg("This backup was made by a newer version of Ombrelin Zorivar. Update the app first.");
  }
  bool has_gym = false;
  try {
    db::Statement s(*conn, "SELECT id FROM tenant LIMIT 1");
    has_gym = s.executeStep();
  } catch (const SQLite::Exception&) {
  }
  if (!has_gym) throw AppError::msg("This backup does not contain any gym data.");
  const Identity identity = identity_of(path);
  return RestoreSource(path, std::move(conn), identity);
}

void RestoreSource::require_unchanged() const {
  const Identity now = identity_of(path_);
  if (now.size < 0 || now.device != identity_.device || now.inode != identity_.inode || now.size != identity_.size ||
      now.modified.tv_sec != identity_.modified.tv_sec || now.modified.tv_nsec != identity_.modified.tv_nsec) {
    throw AppError::msg("The backup file was moved or changed during the restore. Choose it again.");
  }
}

void RestoreSource::copy_into(db::Connection& live, const CopyStepHook& after_step) {
  // SQLite cannot change the page size of a database in WAL mode.
  if (pragma_integer(*conn_, "page_size") != pragma_integer(live, "page_size")) {
    db::Statement mode(live, "PRAGMA journal_mode = DELETE");
    if (!mode.executeStep() || mode.getColumn(0).getString() != "delete") {
      throw AppError::db(sqlite3_errstr(SQLITE_BUSY));
    }
  }
  OnlineBackup copy(live, *conn_);
  int busy = 0;
  for (;;) {
    const int rc = copy.step(kPagesPerStep);
    if (rc == SQLITE_DONE) break;
    if (rc == SQLITE_BUSY && ++busy < kBusyAttempts) {
      std::this_thread::sleep_for(kBusyPause);
      continue;
    }
    if (rc != SQLITE_OK) copy.fail(rc);
    if (after_step) after_step();
  }
  if (const int rc = copy.finish(); rc != SQLITE_OK) copy.fail(rc);
}

}  // namespace ombrelin::backup
