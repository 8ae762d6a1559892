#include "backup/database_replace.hpp"

#include <chrono>
#include <thread>

#include "backup/online_backup.hpp"
#include "db/database.hpp"

namespace ombrelin::backup {
namespace {

constexpr int kBusyAttempts = 3;
constexpr std::chrono::milliseconds kBusyPause{100};

int64_t page_size(db::Connection& conn) { return db::scalar_integer(conn, "PRAGMA page_size"); }

void copy_pages(db::Connection& live, db::Connection& source, const CopyStepHook& after_step) {
  // What was compiled against the database being replaced goes with it.
  live.prepared().drop_idle();
  // SQLite cannot change the page size of a database in WAL mode.
  if (page_size(source) != page_size(live)) {
    db::Statement mode(live, "PRAGMA journal_mode = DELETE");
    if (!mode.executeStep() || mode.getColumn(0).getString() != "delete") {
      throw AppError::db(sqlite3_errstr(SQLITE_BUSY));
    }
  }
  OnlineBackup copy(live, source);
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

}  // namespace

void replace_database_contents(db::Connection& live, db::Connection& source, const CopyStepHook& after_step) {
  try {
    copy_pages(live, source, after_step);
  } catch (...) {
    // SQLite rolled the pages back; the journal mode it may have left
    // switched is ours to restore.
    try {
      db::apply_connection_setup(live);
    } catch (const std::exception&) {
    }
    throw;
  }
}

}  // namespace ombrelin::backup
