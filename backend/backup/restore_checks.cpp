#include "backup/restore_checks.hpp"

#include <map>
#include <set>
#include <string>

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

void require_intact(db::Connection& copy) {
  bool intact = false;
  try {
    db::Statement check(copy, "PRAGMA integrity_check");
    intact = check.executeStep() && check.getColumn(0).getString() == "ok";
  } catch (const SQLite::Exception&) {
  }
  if (!intact) throw AppError::msg("This backup file is damaged and cannot be restored.");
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
    throw outdated;
  }
  if (!has_every_part(copy, db::kSchemaVersion)) throw outdated;
}

}  // namespace

void check_and_update_backup(db::Connection& copy, int version) {
  require_intact(copy);
  require_gym(copy);
  if (!has_every_part(copy, version)) {
    throw AppError::msg("This backup file is missing parts of the gym data and cannot be restored.");
  }
  update_schema(copy);
}

}  // namespace ombrelin::backup
