#include "backup/restore_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <vector>

#include "backup/database_replace.hpp"
#include "backup/disk_full.hpp"
#include "backup/online_backup.hpp"
#include "backup/restore_checks.hpp"
#include "db/database.hpp"
#include "db/meta.hpp"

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

// A file that begins as a SQLite database but cannot be read as one was cut
// short or damaged on its way: a damaged backup, not another program's file.
AppError unreadable(const fs::path& copy) { return db::begins_as_database(copy) ? damaged() : not_a_backup(); }

uint32_t big_endian(const unsigned char* bytes, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

// A database file that ends before its last page: SQLite would read the
// missing pages as an empty database or as zeros.
bool cut_short(const fs::path& file) {
  if (!db::begins_as_database(file)) return false;
  std::error_code ec;
  const uintmax_t size = fs::file_size(file, ec);
  if (ec) return false;
  unsigned char header[100] = {};
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const ssize_t got = ::read(fd, header, sizeof header);
  ::close(fd);
  if (got < static_cast<ssize_t>(sizeof header)) return true;
  const uint32_t stored_page_size = big_endian(header + 16, 2);
  const uintmax_t page_size = stored_page_size == 1 ? 65536 : stored_page_size;
  if (page_size < 512 || (page_size & (page_size - 1)) != 0) return false;
  if (size % page_size != 0) return true;
  // The page count in the header counts only while the change counter
  // beside it says it was written with it.
  const bool count_valid = big_endian(header + 24, 4) == big_endian(header + 92, 4);
  return count_valid && size / page_size < big_endian(header + 28, 4);
}

// The file's schema version, on the private copy.
int64_t checked_version(db::Connection& copy, const fs::path& copy_path) {
  int64_t version = 0;
  try {
    version = user_version(copy);
  } catch (const std::exception&) {
    rethrow_if_disk_full();
    throw unreadable(copy_path);
  }
  // Our schema starts at version 1; anything below is another program's file.
  if (version < 1) throw not_a_backup();
  if (version > db::kSchemaVersion) {
    throw AppError::msg("This backup was made by a newer version of Ombrelin Zorivar. Update the app first.");
  }
  return version;
}

fs::path companion(const fs::path& file, const char* suffix) { return fs::path(file.native() + suffix); }

// A file with a write-ahead log beside it may be in use by a program that
// writes it (the live database itself, say): it is read through SQLite,
// under SQLite's locks, page for page, so that a damaged file arrives as
// damaged as it is. SQLite then uses the log and its index that are there.
void copy_through_sqlite(const fs::path& chosen, db::Connection& copy) {
  std::unique_ptr<db::Connection> source;
  try {
    // Read-only and without URI or create: a missing file stays missing and
    // the chosen name never becomes open options.
    source = std::make_unique<db::Connection>(chosen.string(), SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX);
    db::scalar_integer(*source, "PRAGMA user_version");
  } catch (const std::exception&) {
    throw not_a_backup();
  }
  OnlineBackup backup(copy, *source);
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
}

// Writes all of `data` to `fd`; false with errno set when it cannot.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Writes the bytes of `from` (opened read-only) over `to`, which is kept
// owner-only whatever the source's permissions. False when `from` cannot be
// opened. A copy that finds no room says so, rather than calling the file
// unreadable.
bool copy_file_bytes(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return false;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int write_error = out >= 0 ? 0 : errno;
  bool read_failed = false;
  std::vector<char> buffer(1 << 20);
  while (write_error == 0) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) break;
    if (got < 0) {
      read_failed = true;
      break;
    }
    if (!write_all(out, buffer.data(), static_cast<std::size_t>(got))) write_error = errno;
  }
  ::close(in);
  if (out >= 0) ::close(out);
  if (write_error != 0) throw fs::filesystem_error("cannot copy the backup", to, std::error_code(write_error, std::generic_category()));
  if (read_failed) throw not_a_backup();
  return true;
}

// Any other file is copied as its bytes, with a rollback journal beside it:
// SQLite never opens it, so nothing is written beside it (opening a file in
// WAL mode would leave a "-wal" and a "-shm" there), and the copy reads as
// the file would.
void copy_bytes(const fs::path& chosen, const fs::path& copy) {
  if (!copy_file_bytes(chosen, copy)) throw not_a_backup();
  copy_file_bytes(companion(chosen, "-journal"), companion(copy, "-journal"));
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
  // Taken before the file is read: whatever is read from here on must be
  // this file, which require_unchanged confirms later.
  const Identity identity = identity_of(path);
  // A pipe or a device would block the open or never end.
  if (!identity.regular_file) throw not_a_backup();

  auto file = std::make_unique<TemporaryCopy>(work_folder / "restore-check.db", work_folder);
  std::unique_ptr<db::Connection> copy;
  std::error_code ec;
  if (fs::exists(companion(path, "-wal"), ec)) {
    copy = std::make_unique<db::Connection>(file->path().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
    copy_through_sqlite(path, *copy);
  } else {
    copy_bytes(path, file->path());
    try {
      // A file name, never a URI: a chosen name must not turn into open options.
      copy = std::make_unique<db::Connection>(file->path().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
    } catch (const std::exception&) {
      throw not_a_backup();
    }
  }
  // A journal that came along may put back what a cut transaction changed.
  std::error_code no_journal;
  if (!fs::exists(companion(file->path(), "-journal"), no_journal) && cut_short(file->path())) throw damaged();
  const int64_t version = checked_version(*copy, file->path());
  try {
    // One self-contained file: a journal that came along is rolled back,
    // and the copy leaves WAL mode.
    copy->exec("PRAGMA journal_mode = DELETE");
  } catch (const SQLite::Exception& e) {
    rethrow_if_disk_full();
    if (e.getErrorCode() == SQLITE_CORRUPT || e.getErrorCode() == SQLITE_NOTADB) throw damaged();
    throw not_a_backup();
  }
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

void RestoreSource::note_restore(const std::string& details) {
  write_audit(*copy_, std::nullopt, "RESTORE", "database", std::nullopt, details);
  restore_noted_ = true;
}

}  // namespace ombrelin::backup
