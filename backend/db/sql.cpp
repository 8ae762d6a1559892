#include "db/sql.hpp"

#include <malloc.h>
#include <sqlite3.h>

namespace ombrelin::db {
namespace {

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

[[noreturn]] void column_type_error(const Statement& row, int index, int type) {
  const char* name = row.getColumnName(index);
  throw AppError::db("Invalid column type " + std::string(type_name(type)) + " at index: " +
                     std::to_string(index) + ", name: " + (name ? name : ""));
}

}  // namespace

detail::SqliteProcessSettings::SqliteProcessSettings() {
  // SQLite otherwise counts every allocation under one process-wide mutex,
  // for statistics (and heap limits) the program never uses; JSON built by
  // SQLite allocates for every row, on every reader at once. Once SQLite
  // has started (another part of the process got there first), the call
  // changes nothing and SQLite keeps counting.
  static const int settled = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)settled;
  // Every commit empties every read connection's page cache (SQLite keeps a
  // reader's pages only while the file is unchanged), so during an upload a
  // list takes all its pages from the heap again at nearly every call. Given
  // back to the system at each free and taken again page by page, a fault
  // each, that memory made list_packages 326-459 ms at its p99 during an
  // upload at load 22-29, against 63-114 ms kept. Freed memory now stays for
  // reuse up to one reader's whole cache, and blocks up to 32 MiB (a long
  // list's answer) come from the heap rather than a mapping of their own.
  static const bool kept = mallopt(M_TRIM_THRESHOLD, 64 << 20) == 1 && mallopt(M_MMAP_THRESHOLD, 32 << 20) == 1;
  (void)kept;
}

std::string text(const Statement& row, int index) {
  auto column = row.getColumn(index);
  int type = column.getType();
  if (type != SQLITE_TEXT) column_type_error(row, index, type);
  return column.getString();
}

std::optional<std::string> opt_text(const Statement& row, int index) {
  auto column = row.getColumn(index);
  int type = column.getType();
  if (type == SQLITE_NULL) return std::nullopt;
  if (type != SQLITE_TEXT) column_type_error(row, index, type);
  return column.getString();
}

namespace {

// Text first, then its size, as SQLite asks; the column is known to be text.
std::string_view text_of(const SQLite::Column& column) {
  const char* data = column.getText();
  return {data, static_cast<std::size_t>(column.getBytes())};
}

}  // namespace

std::string_view text_view(const Statement& row, int index) {
  const auto column = row.getColumn(index);
  const int type = column.getType();
  if (type != SQLITE_TEXT) column_type_error(row, index, type);
  return text_of(column);
}

std::optional<std::string_view> opt_text_view(const Statement& row, int index) {
  const auto column = row.getColumn(index);
  const int type = column.getType();
  if (type == SQLITE_NULL) return std::nullopt;
  if (type != SQLITE_TEXT) column_type_error(row, index, type);
  return text_of(column);
}

int64_t integer(const Statement& row, int index) {
  auto column = row.getColumn(index);
  int type = column.getType();
  if (type != SQLITE_INTEGER) column_type_error(row, index, type);
  return column.getInt64();
}

std::optional<int64_t> opt_integer(const Statement& row, int index) {
  auto column = row.getColumn(index);
  int type = column.getType();
  if (type == SQLITE_NULL) return std::nullopt;
  if (type != SQLITE_INTEGER) column_type_error(row, index, type);
  return column.getInt64();
}

double real(const Statement& row, int index) {
  auto column = row.getColumn(index);
  int type = column.getType();
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) column_type_error(row, index, type);
  return column.getDouble();
}

std::optional<double> opt_real(const Statement& row, int index) {
  auto column = row.getColumn(index);
  int type = column.getType();
  if (type == SQLITE_NULL) return std::nullopt;
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) column_type_error(row, index, type);
  return column.getDouble();
}

}  // namespace ombrelin::db
