#include "backup/restore_source.hpp"

#include <sys/stat.h>

#include "backup/database_replace.hpp"
#include "backup/online_backup.hpp"
#include "backup/restore_checks.hpp"
#include "db/database.hpp"

namespace ombrelin::backup {
namespace {

namespace fs = std::filesystem;

AppError not_a_backup() { return AppError::msg("This file is not an Ombrelin Zorivar backup."); }
AppError damaged() { return AppError::msg("This backup file is damaged and cannot be restored."); }

int64_t user_version(db::Connection& conn) {
  db::Statement s(conn, "PRAGMA user_version");
  if (!s.executeStep()) throw AppError::db(std::string(db::kNoRows));
  return s.getColumn(0).getInt64();
}

// Opens the chosen file for reading and answers its schema version.
std::unique_ptr<db::Connection> open_chosen_file(const fs::path& path, int64_t& version) {
  std::unique_ptr<db::Connection> conn;
  try {
    // Read-only and without URI or create: a missing file stays missing and
    // the chosen name never becomes open options.
    conn = std::make_unique<db::Connection>(path.string(), SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX);
    version = user_version(*conn);
  } catch (const std::exception&) {
    throw not_a_backup();
  }
  // Our schema starts at version 1; anything below is another program's file.
  if (version < 1) throw not_a_backup();
  if (version > db::kSchemaVersion) {
    throw AppError::msg("This backup was made by a newer version of Ombrelin Zorivar. Update the app first.");
  }
  return conn;
}

// Page for page, so that a damaged file arrives as damaged as it is.
void copy_file_pages(db::Connection& chosen, db::Connection& copy) {
  OnlineBackup backup(copy, chosen);
  for (;;) {
    const int rc = backup.step(kPagesPerStep);
    if (rc == SQLITE_DONE) break;
    if (rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB) {
      backup.finish();
      throw damaged();
    }
    if (rc != SQLITE_OK) backup.fail(rc);
  }
  if (const int rc = backup.finish(); rc != SQLITE_OK) backup.fail(rc);
  // The copy carries the chosen file's WAL flag; it stays one file.
  copy.exec("PRAGMA journal_mode = DELETE");
}

}  // namespace

bool RestoreSource::Identity::operator==(const Identity& other) const {
  return regular_file == other.regular_file && device == other.device && inode == other.inode &&
         size == other.size && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

RestoreSource::Identity RestoreSource::identity_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Identity{false, 0, 0, -1, {0, 0}};
  return Identity{S_ISREG(st.st_mode), st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

RestoreSource RestoreSource::open(const fs::path& path, const fs::path& work_folder) {
  // Taken before the file is opened: whatever is read from here on must be
  // this file, which require_unchanged confirms later.
  const Identity identity = identity_of(path);
  // A pipe or a device would block the open or never end.
  if (!identity.regular_file) throw not_a_backup();
  int64_t version = 0;
  auto chosen = open_chosen_file(path, version);

  auto file = std::make_unique<TemporaryCopy>(work_folder / "restore-check.db");
  auto copy = std::make_unique<db::Connection>(file->path().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
  copy_file_pages(*chosen, *copy);
  chosen.reset();
  check_and_update_backup(*copy, static_cast<int>(version));
  return RestoreSource(path, identity, std::move(file), std::move(copy));
}

void RestoreSource::require_unchanged() const {
  if (!(identity_of(path_) == identity_)) {
    throw AppError::msg("The backup file was moved or changed during the restore. Choose it again.");
  }
}

void RestoreSource::copy_into(db::Connection& live, const CopyStepHook& after_step) {
  replace_database_contents(live, *copy_, after_step);
}

}  // namespace ombrelin::backup
