#include "db/database.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <system_error>

#include <sqlite3.h>

#include "db/schema_scripts.hpp"

namespace ombrelin::db {

namespace {
// How long a statement waits for the file locked by another connection.
constexpr int kBusyTimeoutMs = 5000;

// SQLite calls a full disk met while it sets up its log's shared memory an
// I/O error; the system's own error says what happened.
void throw_when_out_of_room(Connection& conn, const std::filesystem::path& file) {
  const int error = sqlite3_system_errno(conn.getHandle());
  if (error == ENOSPC || error == EDQUOT) {
    throw std::filesystem::filesystem_error("cannot open the database", file, std::error_code(error, std::generic_category()));
  }
}

}  // namespace

bool begins_as_database(const std::filesystem::path& file) {
  static constexpr std::string_view kHeader{"SQLite format 3\0", 16};
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char head[kHeader.size()] = {};
  const ssize_t got = ::read(fd, head, sizeof head);
  ::close(fd);
  return got == static_cast<ssize_t>(sizeof head) && std::string_view(head, sizeof head) == kHeader;
}

std::unique_ptr<Connection> open_database(const std::filesystem::path& file) {
  // A new file is created readable by its owner only; SQLite gives its -wal
  // and -shm the rights of the database file. When this fails, SQLite's own
  // open below reports why.
  if (const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
  // The program never shares the connection between threads without its own
  // mutex, so SQLite's internal one is not needed.
  auto conn = std::make_unique<Connection>(
      file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_URI | SQLite::OPEN_NOMUTEX);
  // A newer file is refused before the set-up batch: switching it to WAL
  // would already write to it.
  try {
    refuse_newer_schema(*conn);
    apply_connection_setup(*conn);
  } catch (const SQLite::Exception&) {
    throw_when_out_of_room(*conn, file);
    throw;
  }
  return conn;
}

std::unique_ptr<Connection> open_database_as_it_is(const std::filesystem::path& file) {
  auto conn = std::make_unique<Connection>(file.string(),
                                           SQLite::OPEN_READWRITE | SQLite::OPEN_URI | SQLite::OPEN_NOMUTEX);
  conn->exec("PRAGMA foreign_keys = ON; PRAGMA busy_timeout = " + std::to_string(kBusyTimeoutMs) + ";");
  return conn;
}

void apply_connection_setup(Connection& conn) {
  conn.exec(
      "PRAGMA journal_mode = WAL;"
      "PRAGMA synchronous = NORMAL;"
      "PRAGMA foreign_keys = ON;"
      "PRAGMA busy_timeout = " + std::to_string(kBusyTimeoutMs) + ";"
      // Wherever the log starts again from its beginning, its file is cut
      // back to this size at the next commit: a file stretched by one long
      // run of commits gives its space back.
      "PRAGMA journal_size_limit = 16777216;"
      // An upload into a year of check-ins touches index pages all over the
      // file; with SQLite's default 2 MiB most of them are read again for
      // every line.
      "PRAGMA cache_size = -65536;");
}

void apply_reader_setup(Connection& conn) {
  // The same cache as the writer's: a list walks its index and then the
  // rows it shows (members' pages hold their photos), some 45 MB at a large
  // gym, and with SQLite's default 2 MiB every call read them all from the
  // file again. Pages are taken as they are read, so an idle reader costs
  // nothing.
  conn.exec("PRAGMA cache_size = -65536;");
}

void optimize_before_close(Connection& conn) noexcept {
  try {
    conn.exec("PRAGMA analysis_limit = 400; PRAGMA optimize;");
  } catch (...) {
    // Statistics are a help to the planner, never a need: the queries keep
    // their plans without them.
  }
}

DbHandle::~DbHandle() {
  if (!conn_) return;
  // The statistics below commit as the program ends.
  stop_asking_checkpoints();
  // A file kept as start-up found it stays so.
  if (!problem()) optimize_before_close(*conn_);
}

std::optional<std::string> DbHandle::problem() const {
  std::lock_guard guard(problem_mutex_);
  return problem_;
}

void DbHandle::set_problem(std::string text) {
  std::lock_guard guard(problem_mutex_);
  problem_ = std::move(text);
}

void DbHandle::clear_problem() {
  std::lock_guard guard(problem_mutex_);
  problem_.reset();
}

namespace {

std::filesystem::path file_of(Connection& conn) {
  const char* name = sqlite3_db_filename(conn.getHandle(), "main");
  if (!name || !*name) throw AppError::db("read connections need a database file");
  return name;
}

}  // namespace

DbHandle::DbHandle(std::unique_ptr<Connection> conn, std::size_t readers)
    : conn_(std::move(conn)), file_(file_of(*conn_)), readers_(file_, readers) {
  readers_.after_each_read([this] { after_read(); });
}

void DbHandle::after_read() {
  // An upload in steps asks for its own; its end asks again.
  if (log_owed_ && !checkpoints_held()) ask_checkpoint();
}

namespace {

// A checkpoint of that mode as a statement, which opens the log on a
// connection that has not read yet (SQLite's checkpoint call alone finds no
// log there and copies nothing). Whether every page of the log is copied.
bool checkpoint(Connection& conn, std::string_view mode) {
  Statement report(conn, "PRAGMA wal_checkpoint(" + std::string(mode) + ")");
  if (!report.executeStep()) return false;
  const bool busy = report.getColumn(0).getInt() != 0;
  return !busy && report.getColumn(1).getInt() == report.getColumn(2).getInt();
}

}  // namespace

BriefBusyWait::BriefBusyWait(Connection& conn, int wait_ms) : conn_(conn.getHandle()) {
  sqlite3_busy_timeout(conn_, wait_ms);
}

BriefBusyWait::~BriefBusyWait() { sqlite3_busy_timeout(conn_, kBusyTimeoutMs); }

bool DbHandle::checkpoint_aside() noexcept {
  {
    // What was asked before it starts, it copies.
    std::lock_guard asking(ask_mutex_);
    checkpoint_asked_again_ = false;
  }
  bool whole = false;
  try {
    std::lock_guard aside(aside_mutex_);
    Connection conn(file_.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX, kBusyTimeoutMs);
    whole = checkpoint(conn, "PASSIVE");
  } catch (...) {
    // The log keeps what was not copied; the next checkpoint copies it.
  }
  // Owed until the log starts again; noted before the ask below is let go,
  // so the end of the read that held it back finds it.
  if (!whole) log_owed_ = true;
  bool ask_again = false;
  {
    std::lock_guard asking(ask_mutex_);
    checkpoint_asked_ = false;
    ask_again = checkpoint_asked_again_.exchange(false);
  }
  if (ask_again) ask_checkpoint();
  return whole;
}

bool DbHandle::start_log_again() noexcept {
  bool started = false;
  try {
    auto writer = lock();
    BriefBusyWait brief(*writer, kReadsWaitMs);
    started = checkpoint(*writer, "TRUNCATE");
    if (started) log_pages_ = 0;
  } catch (...) {
    // The log goes on from where it is.
  }
  // Missed, it is asked again when the reads in its way have ended.
  log_owed_ = !started;
  return started;
}

void DbHandle::checkpoint_aside_when_log_grows(std::function<void()> ask) {
  auto writer = lock();
  {
    std::lock_guard asking(ask_mutex_);
    ask_checkpoint_ = std::move(ask);
  }
  // Takes the place of SQLite's automatic checkpoint on this connection.
  sqlite3_wal_hook(writer->getHandle(), &DbHandle::on_commit, this);
  commit_hook_ = true;
}

void DbHandle::reopen_writer(Locked& held) {
  // Without the create flag: a file missing from its name is an error,
  // never a new empty database.
  auto fresh = std::make_unique<Connection>(file_.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
  apply_connection_setup(*fresh);
  if (commit_hook_) sqlite3_wal_hook(fresh->getHandle(), &DbHandle::on_commit, this);
  log_pages_ = 0;
  log_owed_ = false;
  conn_ = std::move(fresh);
  held.conn_ = conn_.get();
}

void DbHandle::stop_asking_checkpoints() {
  std::lock_guard asking(ask_mutex_);
  ask_checkpoint_ = nullptr;
}

void DbHandle::ask_checkpoint() {
  std::lock_guard asking(ask_mutex_);
  if (!ask_checkpoint_) return;
  if (checkpoint_asked_.exchange(true)) {
    checkpoint_asked_again_ = true;
    return;
  }
  try {
    ask_checkpoint_();
  } catch (...) {
    // Asked again next time; the log keeps everything meanwhile.
    checkpoint_asked_ = false;
  }
}

int DbHandle::on_commit(void* self, sqlite3*, const char*, int log_pages) {
  auto* handle = static_cast<DbHandle*>(self);
  handle->log_pages_ = log_pages;
  if (log_pages >= kCheckpointPages && !handle->checkpoints_held()) handle->ask_checkpoint();
  return SQLITE_OK;
}

int schema_version(Connection& conn) {
  Statement s(conn, "PRAGMA user_version");
  s.executeStep();
  return s.getColumn(0).getInt();
}

void refuse_newer_schema(Connection& conn) {
  if (schema_version(conn) > kSchemaVersion) {
    throw AppError::msg(
        "This data was created by a newer version of Ombrelin Zorivar. Install the latest update first.");
  }
}

void run_migrations(Connection& conn) {
  refuse_newer_schema(conn);
  const int current = schema_version(conn);
  // The program never writes a negative version; such a file gets no script.
  if (current < 0) return;
  for (int version = current + 1; version <= kSchemaVersion; ++version) {
    // The script and its version number commit together or not at all; the
    // transaction's destructor rolls back whatever a failing batch left.
    Transaction tx(conn, SQLite::TransactionBehavior::DEFERRED);
    conn.exec(std::string(migration_script(version)));
    conn.exec("PRAGMA user_version = " + std::to_string(version));
    tx.commit();
  }
  ensure_list_indexes(conn);
}

void ensure_list_indexes(Connection& conn) {
  // Not part of a schema version: indexes change no stored data, and a copy
  // made by an older program still opens there. The members list walks
  // names in its own order and sums each member's unpaid payments from the
  // index alone. A terminal's poll finds its next command without walking
  // the commands that wait for other terminals.
  conn.exec(
      "CREATE INDEX IF NOT EXISTS idx_members_name_nocase ON members(full_name COLLATE NOCASE);"
      "CREATE INDEX IF NOT EXISTS idx_payments_member_due ON payments(member_id, status, amount);"
      "CREATE INDEX IF NOT EXISTS idx_device_commands_terminal ON device_commands(device_serial, status, id);");
}

}  // namespace ombrelin::db
