#pragma once
// The one database file: opening it, the per-connection settings, the schema
// migrations, and the shared handle: the one writer behind its mutex and the
// read-only connections beside it.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "db/reader_pool.hpp"
#include "db/sql.hpp"

struct sqlite3;

namespace ombrelin::db {

inline constexpr std::string_view kDatabaseFileName = "ombrelin-offline.db";
inline constexpr int kSchemaVersion = 5;
// One for each of the read threads and one for work on the writer's thread.
inline constexpr std::size_t kReadConnections = 4;

// Opens (creating if missing, owner-only) and applies the connection set-up
// batch.
std::unique_ptr<Connection> open_database(const std::filesystem::path& file);

// Opens an existing file as it is: no journal mode set, nothing written,
// only the settings a connection keeps to itself. For a file start-up found
// damaged or empty, which a restore may still replace.
std::unique_ptr<Connection> open_database_as_it_is(const std::filesystem::path& file);

// Whether `file` begins with the bytes every SQLite database file begins
// with. Never waits on a FIFO or a device.
bool begins_as_database(const std::filesystem::path& file);

// WAL journal, NORMAL sync, foreign keys on, 5 s busy timeout, 64 MiB page cache.
void apply_connection_setup(Connection& conn);
// A read connection's part of it: the page cache.
void apply_reader_setup(Connection& conn);

int schema_version(Connection& conn);

// A connection's wait for a file locked by another, shortened for one
// piece of work and given back however it ends.
class BriefBusyWait {
 public:
  BriefBusyWait(Connection& conn, int wait_ms);
  ~BriefBusyWait();
  BriefBusyWait(const BriefBusyWait&) = delete;
  BriefBusyWait& operator=(const BriefBusyWait&) = delete;

 private:
  sqlite3* conn_;
};

// Fails with the newer-version message when the file's schema is above ours.
void refuse_newer_schema(Connection& conn);

// Brings the schema up to kSchemaVersion, one transaction per script. A newer
// file is refused untouched; a failing script leaves no trace.
void run_migrations(Connection& conn);
// Indexes the screens of a large gym need beyond those of the schema scripts.
void ensure_list_indexes(Connection& conn);

// What SQLite advises before a long-lived connection closes: refresh the
// query planner's statistics of the tables that need it, reading at most a
// few hundred rows of each index. Never fails.
void optimize_before_close(Connection& conn) noexcept;

// The writer behind its mutex, and the read connections on the same file.
class DbHandle {
 public:
  explicit DbHandle(std::unique_ptr<Connection> conn, std::size_t readers = kReadConnections);
  ~DbHandle();
  DbHandle(const DbHandle&) = delete;
  DbHandle& operator=(const DbHandle&) = delete;

  class Locked {
   public:
    Connection& operator*() const { return *conn_; }
    Connection* operator->() const { return conn_; }
    Connection& get() const { return *conn_; }

   private:
    friend class DbHandle;
    // The writer is read once the lock is held: a restore may have put a
    // new one in its place while this waited.
    Locked(std::mutex& m, const std::unique_ptr<Connection>& writer) : guard_(m), conn_(writer.get()) {}
    Locked(std::unique_lock<std::mutex> guard, Connection* c) : guard_(std::move(guard)), conn_(c) {}
    std::unique_lock<std::mutex> guard_;
    Connection* conn_;
  };

  // The writer, for anything that writes (and reads that must see the
  // writer's own open transaction).
  Locked lock() { return Locked(mutex_, conn_); }
  // For whoever has put another file under the database's name while
  // holding the writer (a restore): opens a writer on the file now there,
  // with the set-up and commit hook of the one it replaces, which it
  // closes; `held` then reaches the new one. Throws, keeping the old writer
  // open and unchanged, when the new file cannot be opened and set up.
  void reopen_writer(Locked& held);

  // While the result lives, no checkpoint aside runs (one running is waited
  // for): it opens the file by its name, which a restore is about to give
  // to another file. Taken while holding the writer; a checkpoint aside
  // never takes the writer.
  std::unique_lock<std::mutex> pause_checkpoints_aside() { return std::unique_lock(aside_mutex_); }

  // The writer when nobody holds it; none rather than a wait.
  std::optional<Locked> try_lock() {
    std::unique_lock guard(mutex_, std::try_to_lock);
    if (!guard.owns_lock()) return std::nullopt;
    return Locked(std::move(guard), conn_.get());
  }

  // A read-only connection in a read transaction of its own: for work that
  // only reads. See reader_pool.hpp for the lock order.
  ReaderPool::Lease read() { return readers_.lease(); }

  // Copies the log into the database file through a connection of its own,
  // so that the writer goes on meanwhile; what a reader still needs waits
  // for a later checkpoint. Answers whether every page the log held was
  // copied, which lets start_log_again start it from its beginning. Never
  // fails: a checkpoint missed is made by the next. Not on the writer's
  // thread while it holds the writer.
  bool checkpoint_aside() noexcept;

  // SQLite starts the log again from its beginning only at a commit that
  // finds every page of it copied and no read of an older snapshot going
  // on: while commits follow each other, a copy beside them never catches
  // up and the log grows without bound. Run on the writer's thread after a
  // whole copy aside: copies what the log gained since (a few commits),
  // waits at most kReadsWaitMs for reads of older snapshots to end, and
  // starts the log again at no size. Never fails: otherwise the log goes
  // on from where it is, to be started again after a later copy.
  // Answers whether the log was started again.
  static constexpr int kReadsWaitMs = 50;
  bool start_log_again() noexcept;
  // Pages in the log as the writer's last commit left it, counted from
  // where the log last started again.
  int log_pages() const { return log_pages_.load(); }
  // Work that commits in many steps (an upload) lets the log be copied and
  // started again, between two steps, once it holds this many pages (32 MiB
  // of 4 KiB pages); so the log stays near that size however long it runs.
  static constexpr int kLogPagesBeforeRestart = 8192;
  // The log's bound (128 MiB): work that commits in many steps adds no step
  // to a log this large until it has been started again, whoever reads.
  static constexpr int kLogPagesLimit = 4 * kLogPagesBeforeRestart;
  // Whether a checkpoint or a start of the log again was missed (a reader
  // was on an older snapshot) and not yet made up for. While it is, the end
  // of each read asks for a checkpoint again, so the last one after a run
  // of commits is never left undone.
  bool log_owed() const { return log_owed_.load(); }

  // From now on no commit of the writer copies the log into the file, as
  // SQLite's own automatic checkpoint does inside the commit that fills the
  // log (a flush of the file, which a busy disk can make last seconds while
  // a terminal and the desk wait; an upload of 250-line steps checkpointed
  // every few steps and took three times as long as in one transaction).
  // Once a commit leaves the log at
  // `kCheckpointPages` pages or more, `ask` is called (on the writer's
  // thread, holding it) to have `checkpoint_aside` run elsewhere and, when
  // it copied the whole log, `start_log_again` on the writer's thread; it
  // is not called again until that checkpoint has run.
  static constexpr int kCheckpointPages = 1000;
  void checkpoint_aside_when_log_grows(std::function<void()> ask);
  // Asks for a checkpoint aside as such a commit does, held or not; asked
  // while one runs, it asks again once that one has run.
  void ask_checkpoint();
  // From now on nobody is asked (the threads that would run the checkpoint
  // are going); the log is copied when the writer closes.
  void stop_asking_checkpoints();
  // While one is held, commits ask for none: work that commits in many
  // steps asks for its own checkpoints, fewer than its log's growth would.
  // Each such work holds its own (two terminals' uploads may step in turn),
  // and lets it go however it ends, cut short included.
  class CheckpointHold {
   public:
    explicit CheckpointHold(DbHandle& db) : db_(db) { ++db_.checkpoint_holds_; }
    ~CheckpointHold() { --db_.checkpoint_holds_; }
    CheckpointHold(const CheckpointHold&) = delete;
    CheckpointHold& operator=(const CheckpointHold&) = delete;

   private:
    DbHandle& db_;
  };
  bool checkpoints_held() const { return checkpoint_holds_ > 0; }

  // Closes every read connection once the leases out have come back, and
  // keeps new ones waiting until the result is dropped. Whoever replaces the
  // database under everyone holds it, taken before the writer's lock.
  ReaderPool::Suspension suspend_readers() { return readers_.suspend(); }

  // How often the data was replaced under everyone (by a restore), noted by
  // whoever replaced it while holding the writer. Work stored in steps
  // compares it between them: a step must not add to other data than the
  // one its earlier steps went into.
  uint64_t replacements() const { return replacements_.load(); }
  void note_replaced() { replacements_.fetch_add(1); }

  // What start-up found wrong with the file (opened as it is, neither
  // migrated nor written), as the owner is told it; none once a restore has
  // replaced the contents. Set before the handle is shared, cleared by the
  // restore while it holds the writer, never set again.
  std::optional<std::string> problem() const;
  void set_problem(std::string text);
  void clear_problem();

 private:
  std::mutex mutex_;
  std::unique_ptr<Connection> conn_;
  const std::filesystem::path file_;
  ReaderPool readers_;
  std::atomic<uint64_t> replacements_{0};
  mutable std::mutex problem_mutex_;
  std::optional<std::string> problem_;
  // Set and called under its own mutex: the writer's commits and the
  // gateway ask from their threads.
  std::mutex ask_mutex_;
  std::function<void()> ask_checkpoint_;
  std::atomic<bool> checkpoint_asked_{false};
  // Asked again while a checkpoint ran: asked once more after it, so the
  // last ask (an upload's end) is never lost.
  std::atomic<bool> checkpoint_asked_again_{false};
  std::atomic<int> checkpoint_holds_{0};
  std::atomic<int> log_pages_{0};
  std::atomic<bool> log_owed_{false};
  // Whether the writer reports its commits to on_commit (set and read
  // holding the writer).
  bool commit_hook_ = false;
  // Held by a checkpoint aside for as long as its connection is open.
  std::mutex aside_mutex_;

  static int on_commit(void* self, sqlite3* writer, const char* schema, int log_pages);
  // A read has ended: the checkpoint it may have kept back is asked again.
  void after_read();
};

}  // namespace ombrelin::db
