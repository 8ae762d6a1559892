#include "backup/restore_checks.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "backup/disk_full.hpp"
#include "backup/index_content_check.hpp"
#include "backup/restore_data_checks.hpp"
#include "db/database.hpp"
#include "db/schema_scripts.hpp"

namespace ombrelin::backup {
namespace {

// Table name -> column names.
using SchemaShape = std::map<std::string, std::set<std::string>>;

SchemaShape shape_of(db::Connection& conn) {
  SchemaShape shape;
  db::Statement s(conn,
                  "SELECT t.name, c.name FROM sqlite_schema AS t JOIN pragma_table_info(t.name) AS c "
                  "WHERE t.type = 'table' AND t.name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
  while (s.executeStep()) shape[s.getColumn(0).getString()].insert(s.getColumn(1).getString());
  return shape;
}

// What our own migrations make of an empty database up to `version`.
SchemaShape shape_of_version(int version) {
  db::Connection scratch(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
  for (int v = 1; v <= version; ++v) scratch.exec(std::string(db::migration_script(v)));
  return shape_of(scratch);
}

bool has_every_part(db::Connection& copy, int version) {
  SchemaShape found;
  try {
    found = shape_of(copy);
  } catch (const SQLite::Exception&) {
    return false;
  }
  for (const auto& [table, columns] : shape_of_version(version)) {
    const auto present = found.find(table);
    if (present == found.end()) return false;
    for (const auto& column : columns) {
      if (!present->second.contains(column)) return false;
    }
  }
  return true;
}

// One row of sqlite_schema, its SQL with whitespace runs made one space.
using SchemaObject = std::tuple<std::string, std::string, std::string, std::optional<std::string>>;

std::string normalised_sql(const std::string& sql) {
  std::string out;
  bool gap = false;
  for (const char c : sql) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}

std::vector<SchemaObject> objects_of(db::Connection& conn) {
  std::vector<SchemaObject> objects;
  db::Statement s(conn, "SELECT type, name, tbl_name, sql FROM sqlite_schema");
  while (s.executeStep()) {
    std::optional<std::string> sql;
    if (!s.getColumn(3).isNull()) sql = normalised_sql(s.getColumn(3).getString());
    objects.emplace_back(s.getColumn(0).getString(), s.getColumn(1).getString(), s.getColumn(2).getString(),
                         std::move(sql));
  }
  std::sort(objects.begin(), objects.end());
  return objects;
}

// What a file of schema `version` may hold: what our migrations up to that
// version make (required), and what the program adds on the side (optional):
// the list indexes and the planner's statistics tables.
struct OwnSchema {
  std::set<SchemaObject> required;
  std::set<SchemaObject> optional;
};

OwnSchema own_schema_of_version(int version) {
  db::Connection scratch(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
  scratch.exec("PRAGMA foreign_keys = ON");
  for (int v = 1; v <= version; ++v) scratch.exec(std::string(db::migration_script(v)));
  OwnSchema own;
  for (auto& object : objects_of(scratch)) own.required.insert(std::move(object));
  db::ensure_list_indexes(scratch);
  scratch.exec("ANALYZE");
  for (auto& object : objects_of(scratch)) {
    if (!own.required.contains(object)) own.optional.insert(std::move(object));
  }
  return own;
}

// Triggers, views, tables or indexes our migrations never made would act on
// the live data once it is restored.
void require_own_schema(db::Connection& copy, int version) {
  const AppError foreign = foreign_changes();
  std::vector<SchemaObject> found;
  try {
    found = objects_of(copy);
  } catch (const SQLite::Exception&) {
    throw foreign;
  }
  if (std::adjacent_find(found.begin(), found.end()) != found.end()) throw foreign;
  const OwnSchema own = own_schema_of_version(version);
  std::size_t required_found = 0;
  for (const auto& object : found) {
    if (own.required.contains(object)) {
      ++required_found;
    } else if (!own.optional.contains(object)) {
      throw foreign;
    }
  }
  if (required_found != own.required.size()) throw foreign;
}

AppError damaged() { return AppError::msg("This backup file is damaged and cannot be restored."); }

// Every page, b-tree and record readable: PRAGMA quick_check on a read-only
// connection of its own, run beside the checks that follow, since each
// reads the whole file. The file is not written until it is joined.
class PageCheck {
 public:
  explicit PageCheck(db::Connection& copy)
      : file_(sqlite3_db_filename(copy.getHandle(), "main")), worker_([this] { run(); }) {}
  ~PageCheck() { join(); }
  PageCheck(const PageCheck&) = delete;
  PageCheck& operator=(const PageCheck&) = delete;

  // Waits for the check; throws when a page is damaged, or the disk is full.
  void require_sound() {
    join();
    if (failure_) std::rethrow_exception(failure_);
    if (!sound_) throw damaged();
  }

 private:
  void run() {
    try {
      db::Connection reader(file_, SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX);
      db::Statement check(reader, "PRAGMA quick_check");
      sound_ = check.executeStep() && check.getColumn(0).getString() == "ok";
    } catch (const SQLite::Exception&) {
      if (handling_disk_full()) failure_ = std::current_exception();
    }
  }
  void join() {
    if (worker_.joinable()) worker_.join();
  }

  std::string file_;
  bool sound_ = false;
  std::exception_ptr failure_;
  std::thread worker_;
};

// What PRAGMA integrity_check adds to the quick check, in a fraction of its
// time: indexes that hold exactly their tables' rows.
void require_sound_indexes(db::Connection& copy) {
  bool sound = false;
  try {
    sound = indexes_match_their_tables(copy);
  } catch (const SQLite::Exception&) {
    rethrow_if_disk_full();
  }
  if (!sound) throw damaged();
}

// The live database is UTF-8; the copy-in cannot change that.
void require_our_encoding(db::Connection& copy) {
  bool utf8 = false;
  try {
    utf8 = db::text(db::query_row(copy, "PRAGMA encoding"), 0) == "UTF-8";
  } catch (const std::exception&) {
  }
  if (!utf8) throw foreign_changes();
}

void require_gym(db::Connection& copy) {
  bool has_gym = false;
  try {
    db::Statement s(copy, "SELECT id FROM tenant LIMIT 1");
    has_gym = s.executeStep();
  } catch (const SQLite::Exception&) {
  }
  if (!has_gym) throw AppError::msg("This backup does not contain any gym data.");
}

void update_schema(db::Connection& copy) {
  const AppError outdated = AppError::msg("This backup file could not be brought up to date and cannot be restored.");
  try {
    // As on the live connection, where the same scripts would run.
    copy.exec("PRAGMA foreign_keys = ON");
    db::run_migrations(copy);
  } catch (const std::exception&) {
    rethrow_if_disk_full();
    throw outdated;
  }
  if (!has_every_part(copy, db::kSchemaVersion)) throw outdated;
}

}  // namespace

void check_and_update_backup(db::Connection& copy, int version) {
  PageCheck pages(copy);
  try {
    require_our_encoding(copy);
    require_gym(copy);
    if (!has_every_part(copy, version)) {
      throw AppError::msg("This backup file is missing parts of the gym data and cannot be restored.");
    }
    require_own_schema(copy, version);
    // Once the indexes are known to be the program's own.
    require_sound_indexes(copy);
  } catch (...) {
    // Damage explains whatever else failed.
    pages.require_sound();
    throw;
  }
  pages.require_sound();
  update_schema(copy);
  require_program_data(copy);
  rebuild_planner_statistics(copy);
}

}  // namespace ombrelin::backup
