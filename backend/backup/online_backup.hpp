#pragma once
// One run of SQLite's online backup from a source connection's `main`
// database into a destination's, finished on every way out.

#include <sqlite3.h>

#include "db/sql.hpp"

namespace ombrelin::backup {

inline constexpr int kPagesPerStep = 100;

class OnlineBackup {
 public:
  OnlineBackup(db::Connection& destination, db::Connection& source)
      : destination_(destination),
        backup_(sqlite3_backup_init(destination.getHandle(), "main", source.getHandle(), "main")) {
    if (!backup_) throw AppError::db(sqlite3_errmsg(destination.getHandle()));
  }
  // Unfinished, SQLite rolls the destination back to what it held.
  ~OnlineBackup() { finish(); }
  OnlineBackup(const OnlineBackup&) = delete;
  OnlineBackup& operator=(const OnlineBackup&) = delete;

  int step(int pages) { return sqlite3_backup_step(backup_, pages); }
  // Ends the backup; a complete copy answers SQLITE_OK.
  int finish() {
    if (!backup_) return SQLITE_OK;
    const int rc = sqlite3_backup_finish(backup_);
    backup_ = nullptr;
    return rc;
  }
  [[noreturn]] void fail(int rc) {
    finish();
    // Busy and locked come from another process holding a file; SQLite's
    // own text for the code says so.
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) throw AppError::db(sqlite3_errstr(rc));
    throw AppError::db(sqlite3_errmsg(destination_.getHandle()));
  }

 private:
  db::Connection& destination_;
  sqlite3_backup* backup_;
};

}  // namespace ombrelin::backup
