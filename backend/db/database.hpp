#pragma once
// The one database file: opening it, the per-connection settings, the schema
// migrations, and the shared handle that serialises every use of it.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "db/sql.hpp"

namespace ombrelin::db {

inline constexpr std::string_view kDatabaseFileName = "ombrelin-offline.db";
inline constexpr int kSchemaVersion = 4;

// Opens (creating if missing, owner-only) and applies the connection set-up
// batch.
std::unique_ptr<Connection> open_database(const std::filesystem::path& file);

// WAL journal, NORMAL sync, foreign keys on, 5 s busy timeout, 64 MiB page cache.
void apply_connection_setup(Connection& conn);

int schema_version(Connection& conn);

// Fails with the newer-version message when the file's schema is above ours.
void refuse_newer_schema(Connection& conn);

// Brings the schema up to kSchemaVersion, one transaction per script. A newer
// file is refused untouched; a failing script leaves no trace.
void run_migrations(Connection& conn);

// What SQLite advises before a long-lived connection closes: refresh the
// query planner's statistics of the tables that need it, reading at most a
// few hundred rows of each index. Never fails.
void optimize_before_close(Connection& conn) noexcept;

// The shared connection behind its mutex.
class DbHandle {
 public:
  explicit DbHandle(std::unique_ptr<Connection> conn) : conn_(std::move(conn)) {}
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
    Locked(std::mutex& m, Connection* c) : guard_(m), conn_(c) {}
    std::unique_lock<std::mutex> guard_;
    Connection* conn_;
  };

  Locked lock() { return Locked(mutex_, conn_.get()); }

 private:
  std::mutex mutex_;
  std::unique_ptr<Connection> conn_;
};

}  // namespace ombrelin::db
