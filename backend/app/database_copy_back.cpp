/*
 * Names the database file and the roll-back notice in a data folder, copies the live database
 * aside through the backup routine, and puts such a copy back by renaming it over the database
 * once its -wal and -shm files are removed. The notice is read once and then removed.
 * stored_schema_version opens any database file read-write so that its log is counted, and answers
 * none on any failure.
 */
#include "app/database_copy_back.hpp"

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

#include "backup/database_copy.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "db/database.hpp"

namespace fs = std::filesystem;

namespace ombrelin {

fs::path database_file(const fs::path& data_folder) { return data_folder / db::kDatabaseFileName; }

fs::path update_did_not_start_notice(const fs::path& data_folder) { return data_folder / "update-did-not-start"; }

std::optional<std::string> take_update_did_not_start_notice(const fs::path& data_folder) {
  const fs::path notice = update_did_not_start_notice(data_folder);
  std::string text;
  // A missing notice leaves text empty, which parses to no time.
  std::getline(std::ifstream(notice, std::ios::binary), text);
  std::error_code ignored;
  // Removed before parsing, so a notice holding no time is also discarded.
  fs::remove(notice, ignored);
  const auto at = parse_utc_timestamp(text);
  if (!at) return std::nullopt;
  // The answer is rewritten from the parsed time rather than passed on as read.
  return utc_timestamp(*at);
}

void copy_database_aside(const fs::path& data_folder, const fs::path& copy) {
  try {
    const fs::path database = database_file(data_folder);
    // No database: a copy left from before is removed so it cannot be put back later.
    if (!fs::exists(database)) {
      fs::remove(copy);
      return;
    }
    db::Connection live(database.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
    // A busy database is waited on for up to 5000 ms before the copy fails.
    live.setBusyTimeout(5000);
    backup::backup_database_to(live, copy, data_folder);
  } catch (...) {
    throw current_exception_as_app_error();
  }
}

void put_database_copy_back(const fs::path& data_folder, const fs::path& copy) {
  std::error_code error;
  // An error while checking counts as no copy.
  if (!fs::exists(copy, error)) return;
  const fs::path database = database_file(data_folder);
  // The log and index beside the database belong to the file they replace:
  // left there, SQLite would apply them to the copy.
  for (const char* companion : {"-wal", "-shm"}) {
    const fs::path file = database.string() + companion;
    // A missing companion is not an error; a real failure throws before the rename touches the
    // database.
    fs::remove(file, error);
    if (error) throw AppError::io("cannot remove " + file.string() + ": " + error.message());
  }
  fs::rename(copy, database, error);
  if (error) throw AppError::io("cannot put " + copy.string() + " back: " + error.message());
  // Syncing the folder makes the rename survive a power loss; if the folder cannot be opened, the
  // sync is skipped silently.
  const int folder = ::open(data_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

std::optional<int> stored_schema_version(const fs::path& database) {
  std::error_code error;
  // A path that is missing, not a regular file, or cannot be checked gives none.
  if (!fs::is_regular_file(database, error)) return std::nullopt;
  try {
    // Read and write, so a log left by a killed program counts too.
    db::Connection conn(database.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
    conn.setBusyTimeout(5000);
    return db::schema_version(conn);
  } catch (...) {
    return std::nullopt;
  }
}

int program_schema_version() { return db::kSchemaVersion; }

}  // namespace ombrelin
