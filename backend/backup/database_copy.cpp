#include "backup/database_copy.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "backup/batched_writes.hpp"
#include "backup/chosen_path.hpp"
#include "backup/disk_full.hpp"
#include "backup/early_writeback.hpp"
#include "backup/online_backup.hpp"
#include "backup/snapshot_file_copy.hpp"
#include "backup/target_guard.hpp"
#include "backup/temporary_copy.hpp"
#include "db/page_cache.hpp"

namespace ombrelin::backup {
namespace {

namespace fs = std::filesystem;

// Keeps the source in one read transaction for the whole copy, so every
// step copies the same snapshot while other connections go on writing
// (without one, SQLite starts the copy again after each of their commits),
// and no checkpoint writes into the live file past that snapshot while the
// copy reads it (see snapshot_lies_in_file).
class PinnedSnapshot {
 public:
  explicit PinnedSnapshot(db::Connection& source)
      : source_(source), began_(sqlite3_get_autocommit(source.getHandle()) != 0) {
    if (began_) source_.exec("BEGIN");
    try {
      // A transaction begun reads its snapshot at its first read.
      db::scalar_integer(source_, "SELECT count(*) FROM sqlite_schema");
    } catch (...) {
      end();
      throw;
    }
  }
  ~PinnedSnapshot() { end(); }
  PinnedSnapshot(const PinnedSnapshot&) = delete;
  PinnedSnapshot& operator=(const PinnedSnapshot&) = delete;

 private:
  void end() noexcept {
    if (!began_) return;
    try {
      source_.exec("ROLLBACK");
    } catch (...) {
      // It only read; closing the connection ends it in any case.
    }
  }

  db::Connection& source_;
  const bool began_;
};

// SQLite's copy page by page, for a snapshot the main file does not hold.
void copy_page_by_page(db::Connection& live, const fs::path& copy_path, const CopyStepHook& after_step) {
  {
    // The path is a file name, never a URI: a chosen name must not turn into
    // open options.
    // Written through the batching file system: one write per page costs
    // more than copying the page.
    db::Connection destination(copy_path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX, 0,
                               batched_writes_vfs());
    // A scratch file until it is renamed: a journal would only write
    // everything twice. Its one sync, at the copy's commit, is where the
    // last gathered pages are written, so a failure there fails the copy
    // rather than going unseen when the file closes.
    destination.exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = NORMAL;");
    EarlyWriteback writeback(copy_path);
    // At a gym of 1 GB the connection's 64 MiB made the copy about half
    // again as slow.
    db::SmallPageCache small_cache(live);
    OnlineBackup copy(destination, live);
    for (;;) {
      const int rc = copy.step(kPagesPerStep);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_OK) copy.fail(rc);
      writeback.after_step();
      if (after_step) after_step();
    }
    if (const int rc = copy.finish(); rc != SQLITE_OK) copy.fail(rc);
  }
  {
    // The copy carries the live file's WAL flag; in rollback mode it is one
    // self-contained file that a read-only open leaves no companions beside.
    // The default file system, which has the shared memory a WAL needs.
    db::Connection destination(copy_path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
    destination.exec("PRAGMA journal_mode = DELETE");
  }
}

// The absolute target, its folders made, once it may be replaced by a copy.
fs::path prepared_target(const fs::path& requested) {
  const fs::path target = fs::absolute(requested);
  if (target.has_parent_path()) fs::create_directories(target.parent_path());
  if (fs::is_directory(fs::symlink_status(target))) {
    throw fs::filesystem_error("cannot replace a folder with a copy", target,
                               std::make_error_code(std::errc::is_a_directory));
  }
  require_replaceable_target(target);
  return target;
}

fs::path prepared_target(db::Connection& live, const fs::path& requested) {
  refuse_live_database_target(live, fs::absolute(requested));
  return prepared_target(requested);
}

// An open file, closed however the copy ends.
struct OpenFile {
  OpenFile(const fs::path& path, int flags) : fd(::open(path.c_str(), flags | O_CLOEXEC)) {
    if (fd < 0) throw fs::filesystem_error("cannot open", path, std::error_code(errno, std::generic_category()));
  }
  ~OpenFile() { ::close(fd); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd;
};

// `from`'s bytes into `to`, an empty file, in blocks of 1 MiB: a drive that
// takes its time is told to write as it goes (see EarlyWriteback).
void copy_file_in_blocks(const fs::path& from, const fs::path& to, const CopyStepHook& after_step) {
  constexpr std::size_t kBlock = 1u << 20;
  OpenFile in(from, O_RDONLY);
  OpenFile out(to, O_WRONLY);
  EarlyWriteback writeback(to);
  std::vector<char> block(kBlock);
  for (;;) {
    const ssize_t got = ::read(in.fd, block.data(), block.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      throw fs::filesystem_error("cannot read the copy", from, std::error_code(errno, std::generic_category()));
    }
    if (got == 0) return;
    for (ssize_t put = 0; put < got;) {
      const ssize_t n = ::write(out.fd, block.data() + put, static_cast<std::size_t>(got - put));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw fs::filesystem_error("cannot write the copy", to, std::error_code(errno, std::generic_category()));
      }
      put += n;
    }
    // The drive is started on what is written every few blocks.
    writeback.after_step();
    if (after_step) after_step();
  }
}

// The snapshot `live` reads, as a database file of its own at `copy`.
void copy_snapshot(db::Connection& live, const fs::path& copy, const CopyStepHook& after_step, LiveFile live_file) {
  PinnedSnapshot snapshot(live);
  if (live_file == LiveFile::MayCheckpoint && snapshot_lies_in_file(live)) {
    copy_snapshot_from_file(live, copy, after_step);
  } else {
    copy_page_by_page(live, copy, after_step);
  }
}

}  // namespace

CopyAside::CopyAside(fs::path target, std::unique_ptr<TemporaryCopy> file)
    : target(std::move(target)), file(std::move(file)) {}
CopyAside::CopyAside(CopyAside&&) noexcept = default;
CopyAside& CopyAside::operator=(CopyAside&&) noexcept = default;
CopyAside::~CopyAside() = default;

void CopyAside::rename_onto_target() { file->rename_onto(target); }

void backup_database_to(db::Connection& live, const fs::path& requested, const fs::path& data_dir,
                        const CopyStepHook& after_step, LiveFile live_file) {
  const fs::path target = prepared_target(live, requested);
  TemporaryCopy temporary(target, data_dir);
  copy_snapshot(live, temporary.path(), after_step, live_file);
  temporary.rename_onto(target);
}

bool on_the_data_disk(const fs::path& target, const fs::path& data_dir) {
  std::error_code error;
  // The folder the target goes into, or the nearest one there is: a copy
  // makes the missing ones.
  fs::path folder = fs::absolute(target, error).parent_path();
  while (!error && !folder.empty() && !fs::exists(folder, error) && folder != folder.root_path()) {
    folder = folder.parent_path();
  }
  struct stat data {};
  struct stat there {};
  return !error && ::stat(data_dir.c_str(), &data) == 0 && ::stat(folder.c_str(), &there) == 0 &&
         data.st_dev == there.st_dev;
}

std::unique_ptr<TemporaryCopy> snapshot_into_data_folder(db::Connection& live, const fs::path& data_dir,
                                                         const CopyStepHook& after_step) {
  try {
    auto copy = std::make_unique<TemporaryCopy>(data_dir / "snapshot.db", data_dir);
    copy_snapshot(live, copy->path(), after_step, LiveFile::MayCheckpoint);
    return copy;
  } catch (...) {
    if (!handling_disk_full()) throw;
  }
  return nullptr;
}

void backup_copy_to(const fs::path& copy, const fs::path& requested, const fs::path& data_dir,
                    const CopyStepHook& after_step) {
  const fs::path target = prepared_target(requested);
  TemporaryCopy temporary(target, data_dir);
  copy_file_in_blocks(copy, temporary.path(), after_step);
  temporary.rename_onto(target);
}

CopyAside backup_database_aside(db::Connection& live, const fs::path& requested, const fs::path& data_dir,
                                const CopyStepHook& after_step) {
  const fs::path target = prepared_target(live, requested);
  CopyAside copy(target, std::make_unique<TemporaryCopy>(target, data_dir));
  copy_snapshot(live, copy.file->path(), after_step, LiveFile::MayCheckpoint);
  return copy;
}

void file_copy_of_database_to(db::Connection& live, const fs::path& requested, const fs::path& data_dir) {
  const fs::path target = prepared_target(live, requested);
  TemporaryCopy temporary(target, data_dir);
  if (copy_database_files(live, temporary.path())) {
    // The log's committed pages go into the copy, which then stands alone.
    // A checkpoint copies pages as they are, damaged or not.
    db::Connection copy(temporary.path().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
    if (db::text(db::query_row(copy, "PRAGMA journal_mode = DELETE"), 0) != "delete") {
      throw AppError::db(sqlite3_errstr(SQLITE_BUSY));
    }
  }
  temporary.rename_onto(target);
}

}  // namespace ombrelin::backup
