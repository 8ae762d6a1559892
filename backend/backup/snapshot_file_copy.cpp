#include "backup/snapshot_file_copy.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

#include "backup/early_writeback.hpp"
#include "backup/online_backup.hpp"

namespace ombrelin::backup {
namespace {

namespace fs = std::filesystem;

// The database header's file format write and read versions: 2 while the
// file is used with a write-ahead log, 1 with a rollback journal.
constexpr std::size_t kWriteVersionOffset = 18;
constexpr std::size_t kReadVersionOffset = 19;
constexpr char kRollbackJournalVersion = 1;

[[noreturn]] void throw_errno(const char* what, const fs::path& path) {
  throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

class OutputFile {
 public:
  explicit OutputFile(const fs::path& path)
      : path_(path), fd_(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW)) {
    if (fd_ < 0) throw_errno("cannot open the copy", path_);
  }
  ~OutputFile() { ::close(fd_); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void append(const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw_errno("cannot write the copy", path_);
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }
  void flush() {
    if (::fsync(fd_) != 0) throw_errno("cannot flush", path_);
  }

 private:
  fs::path path_;
  int fd_;
};

// SQLite's own handle of a file of `source`'s main database: opening and
// closing another one would drop the locks SQLite holds on it for the whole
// process. Null when that file is not open.
sqlite3_file* sqlite_handle(db::Connection& source, int op) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(source.getHandle(), "main", op, &file) != SQLITE_OK || !file || !file->pMethods) {
    return nullptr;
  }
  return file;
}

int64_t size_of(sqlite3_file* file) {
  sqlite3_int64 size = 0;
  if (const int rc = file->pMethods->xFileSize(file, &size); rc != SQLITE_OK) throw AppError::db(sqlite3_errstr(rc));
  return size;
}

// Reads `bytes` of `file` from its start in blocks of `block_size` and hands
// each block to `write`.
template <typename Write>
void read_blocks(sqlite3_file* file, int64_t bytes, int64_t block_size, Write&& write) {
  std::vector<char> block(static_cast<std::size_t>(block_size));
  for (int64_t offset = 0; offset < bytes; offset += block_size) {
    const int64_t length = std::min<int64_t>(block_size, bytes - offset);
    const int rc = file->pMethods->xRead(file, block.data(), static_cast<int>(length), offset);
    if (rc != SQLITE_OK) throw AppError::db(sqlite3_errstr(rc));
    write(block.data(), length, offset);
  }
}

// The copy is one self-contained file that a read-only open leaves no
// companions beside.
void mark_rollback_journal(char* page_one) {
  page_one[kWriteVersionOffset] = kRollbackJournalVersion;
  page_one[kReadVersionOffset] = kRollbackJournalVersion;
}

}  // namespace

bool copy_database_files(db::Connection& source, const fs::path& target) {
  const int64_t page_size = db::scalar_integer(source, "PRAGMA page_size");
  sqlite3_file* file = sqlite_handle(source, SQLITE_FCNTL_FILE_POINTER);
  if (!file) throw AppError::db("cannot read the database file");
  sqlite3_file* log = sqlite_handle(source, SQLITE_FCNTL_JOURNAL_POINTER);
  const int64_t log_bytes = log ? size_of(log) : 0;
  {
    OutputFile copy(target);
    EarlyWriteback writeback(target);
    read_blocks(file, size_of(file), kPagesPerStep * page_size, [&](char* data, int64_t length, int64_t offset) {
      if (offset == 0 && log_bytes == 0 && length > static_cast<int64_t>(kReadVersionOffset)) mark_rollback_journal(data);
      copy.append(data, static_cast<std::size_t>(length));
      writeback.after_step();
    });
    copy.flush();
  }
  if (log_bytes == 0) return false;
  const fs::path log_copy(target.native() + "-wal");
  {
    // Created here: OutputFile only opens what exists.
    const int fd = ::open(log_copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw_errno("cannot create the copy's log", log_copy);
    ::close(fd);
  }
  OutputFile copy(log_copy);
  read_blocks(log, log_bytes, kPagesPerStep * page_size,
              [&](char* data, int64_t length, int64_t) { copy.append(data, static_cast<std::size_t>(length)); });
  copy.flush();
  return true;
}

// Why the main file holds the snapshot. With a write-ahead log, commits go
// to the log and only a checkpoint writes pages into the main file (or cuts
// it short). A checkpoint never copies a frame past the end of any open read
// snapshot that reads from the log: it stops at that reader's mark. A reader
// whose snapshot reads nothing from the log holds read lock 0, and a
// checkpoint must take that lock exclusively before it writes anything into
// the file. So once every frame of the snapshot is in the file, the file is
// the snapshot, and no checkpoint changes it while the read transaction
// lasts. The checkpoint below is run after the snapshot was pinned and
// reports how much of the log is now in the file; when that is the whole
// log, it holds the snapshot's frames: a snapshot that reads from the log
// keeps the log from starting again, so its frames lie within the log's
// length. Another process could only write the file by these same rules.
bool snapshot_lies_in_file(db::Connection& source) {
  sqlite3* handle = source.getHandle();
  if (sqlite3_txn_state(handle, "main") != SQLITE_TXN_READ) return false;
  const char* file = sqlite3_db_filename(handle, "main");
  if (!file || !*file) return false;
  try {
    // Its own connection: a connection inside a transaction cannot
    // checkpoint.
    db::Connection checker(file, SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
    SQLite::Statement report(checker, "PRAGMA wal_checkpoint(PASSIVE)");
    if (!report.executeStep()) return false;
    const int64_t busy = report.getColumn(0).getInt64();
    const int64_t log_frames = report.getColumn(1).getInt64();
    const int64_t copied_frames = report.getColumn(2).getInt64();
    // A file without a log reports -1 for both.
    return busy == 0 && log_frames >= 0 && copied_frames == log_frames;
  } catch (const std::exception&) {
    return false;
  }
}

void copy_snapshot_from_file(db::Connection& source, const fs::path& target, const CopyStepHook& after_step) {
  const int64_t page_size = db::scalar_integer(source, "PRAGMA page_size");
  const int64_t pages = db::scalar_integer(source, "PRAGMA page_count");
  sqlite3_file* file = sqlite_handle(source, SQLITE_FCNTL_FILE_POINTER);
  if (!file) throw AppError::db("cannot read the database file");
  OutputFile copy(target);
  EarlyWriteback writeback(target);
  std::vector<char> block(static_cast<std::size_t>(kPagesPerStep * page_size));
  for (int64_t first = 0; first < pages; first += kPagesPerStep) {
    const int64_t bytes = std::min<int64_t>(kPagesPerStep, pages - first) * page_size;
    const int rc = file->pMethods->xRead(file, block.data(), static_cast<int>(bytes), first * page_size);
    // A file that holds the snapshot holds every one of its pages: a short
    // read (which SQLite fills with zeros) fails the copy rather than
    // writing a backup with pages of zeros.
    if (rc != SQLITE_OK) throw AppError::db(sqlite3_errstr(rc));
    if (first == 0) mark_rollback_journal(block.data());
    copy.append(block.data(), static_cast<std::size_t>(bytes));
    if (first + kPagesPerStep < pages) {
      writeback.after_step();
      if (after_step) after_step();
    }
  }
  copy.flush();
}

}  // namespace ombrelin::backup
