/*
 * Checks that each index holds exactly its table's rows by digest rather than by row-by-row
 * lookup. An SQLite aggregate hashes each row's arguments with FNV-1a, spreads the hash with
 * mixed, and adds it to a 64-bit sum, so the result does not depend on the order in which rows are
 * read. For each table, indexes_of gathers every index's columns, rowid, partial condition and
 * whether it covers an expression. table_matches_its_indexes then compares one full-table scan
 * against one scan per index. indexes_match_their_tables must register the aggregate on the
 * connection before any of these queries run.
 */
#include "backup/index_content_check.hpp"

#include <sqlite3.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace ombrelin::backup {
namespace {

// The SQL name of the aggregate; the queries built below call it by this text.
constexpr const char* kDigest = "ombrelin_entry_digest";

uint64_t fnv1a(uint64_t hash, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  // FNV-1a over raw bytes, continuing from the given hash so that several values can be chained
  // into one row hash.
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ULL;
  return hash;
}

// Spreads one entry's hash over all 64 bits, so that the sum of many
// does not cancel out.
uint64_t mixed(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

uint64_t value_hash(uint64_t hash, sqlite3_value* value) {
  const int type = sqlite3_value_type(value);
  // A whole number reads the same from a table and from its index whether
  // it is stored as an integer or a real.
  if (type == SQLITE_FLOAT) {
    const double number = sqlite3_value_double(value);
    // The bound keeps the cast inside int64_t's range. For example, 3.0 hashes exactly like
    // INTEGER 3, while 3.5 is hashed by its bit pattern under tag "f".
    if (std::trunc(number) == number && std::fabs(number) < 9.0e18) {
      const auto whole = static_cast<int64_t>(number);
      // The one-byte tags keep types apart, so integer 0, NULL and empty text hash differently.
      hash = fnv1a(hash, "i", 1);
      return fnv1a(hash, &whole, sizeof whole);
    }
    const auto bits = std::bit_cast<uint64_t>(number);
    hash = fnv1a(hash, "f", 1);
    return fnv1a(hash, &bits, sizeof bits);
  }
  if (type == SQLITE_INTEGER) {
    const int64_t whole = sqlite3_value_int64(value);
    hash = fnv1a(hash, "i", 1);
    return fnv1a(hash, &whole, sizeof whole);
  }
  if (type == SQLITE_NULL) return fnv1a(hash, "n", 1);
  const bool text = type == SQLITE_TEXT;
  const void* data = text ? static_cast<const void*>(sqlite3_value_text(value)) : sqlite3_value_blob(value);
  const auto size = static_cast<uint64_t>(sqlite3_value_bytes(value));
  hash = fnv1a(hash, text ? "t" : "b", 1);
  // The length goes in before the bytes, so ("ab","c") and ("a","bc") give different row hashes.
  hash = fnv1a(hash, &size, sizeof size);
  // A zero-length blob may come back as a null pointer; then only its tag and size are hashed.
  return data ? fnv1a(hash, data, size) : hash;
}

// The aggregate: the sum (mod 2^64) of the mixed hashes of its rows.
void digest_step(sqlite3_context* context, int argc, sqlite3_value** argv) {
  // SQLite zeroes this block when it first allocates it, so the sum starts at 0.
  auto* sum = static_cast<uint64_t*>(sqlite3_aggregate_context(context, sizeof(uint64_t)));
  if (!sum) return sqlite3_result_error_nomem(context);
  // Each row starts again from the offset basis, so a row's hash depends only on its own
  // arguments. The addition below wraps mod 2^64 and is order-free.
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (int i = 0; i < argc; ++i) hash = value_hash(hash, argv[i]);
  *sum += mixed(hash);
}

void digest_final(sqlite3_context* context) {
  // Size 0 allocates nothing: with no rows stepped, the result is 0, so an empty table matches an
  // empty index.
  auto* sum = static_cast<uint64_t*>(sqlite3_aggregate_context(context, 0));
  sqlite3_result_int64(context, static_cast<int64_t>(sum ? *sum : 0));
}

std::string quoted(const std::string& name) {
  // Quotes an SQL identifier by doubling inner quotes: a"b becomes "a""b".
  std::string out = "\"";
  for (const char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

struct Index {
  std::string name;
  std::string entry;  // the digest's arguments: its columns and the row's key
  std::string where;  // empty, or " WHERE " and the partial index's condition
  bool on_expression = false;
};

// The condition of a partial index, as its definition states it.
std::string partial_condition(const std::string& sql) {
  // Keeps the text from the last " WHERE " onward, leading space included. For example, "CREATE
  // INDEX i ON t(a) WHERE a > 0" gives " WHERE a > 0".
  const auto at = sql.rfind(" WHERE ");
  return at == std::string::npos ? std::string() : sql.substr(at);
}

std::vector<Index> indexes_of(db::Connection& conn, const std::string& table) {
  std::vector<Index> indexes;
  db::Statement list(conn, "SELECT name, partial FROM pragma_index_list(?1)");
  list.bind(1, table);
  while (list.executeStep()) {
    Index index{list.getColumn(0).getString(), "", "", false};
    if (list.getColumn(1).getInt() != 0) {
      db::Statement sql(conn, "SELECT sql FROM sqlite_schema WHERE type = 'index' AND name = ?1");
      sql.bind(1, index.name);
      // An index made for a UNIQUE or PRIMARY KEY constraint has NULL sql here.
      if (sql.executeStep() && !sql.getColumn(0).isNull()) index.where = partial_condition(sql.getColumn(0).getString());
      // A partial index whose condition cannot be found is sent to the integrity_check fallback,
      // like an expression index.
      if (index.where.empty()) index.on_expression = true;
    }
    // Lists key columns followed by auxiliary ones. cid -1 is the rowid and cid -2 an expression.
    db::Statement columns(conn, "SELECT cid, name FROM pragma_index_xinfo(?1) ORDER BY seqno");
    columns.bind(1, index.name);
    while (columns.executeStep()) {
      const int cid = columns.getColumn(0).getInt();
      if (cid == -2) index.on_expression = true;
      if (!index.entry.empty()) index.entry += ", ";
      // For example, an index on (b, a) of a rowid table gives the entry "b", "a", rowid.
      index.entry += cid == -1 ? "rowid" : quoted(columns.getColumn(1).getString());
    }
    indexes.push_back(std::move(index));
  }
  return indexes;
}

int64_t digest(db::Connection& conn, const std::string& sql) { return db::scalar_integer(conn, sql); }

bool table_matches_its_indexes(db::Connection& conn, const std::string& table) {
  const std::vector<Index> indexes = indexes_of(conn, table);
  if (indexes.empty()) return true;
  for (const Index& index : indexes) {
    // A single expression index makes integrity_check of the whole table decide; the digests of
    // its other indexes are not computed.
    if (index.on_expression) {
      db::Statement check(conn, "PRAGMA integrity_check(" + quoted(table) + ")");
      return check.executeStep() && check.getColumn(0).getString() == "ok";
    }
  }
  // Every index's digest of the table in one pass over its rows.
  std::string over_table;
  for (const Index& index : indexes) {
    if (!over_table.empty()) over_table += ", ";
    over_table += std::string(kDigest) + "(" + index.entry + ")";
    // substr(1) drops the leading space, so FILTER gets "WHERE a > 0". Only rows within the
    // partial index count toward its digest.
    if (!index.where.empty()) over_table += " FILTER (" + index.where.substr(1) + ")";
  }
  // NOT INDEXED makes the table side read the table's own rows, not an index under test.
  db::Statement rows(conn, "SELECT " + over_table + " FROM " + quoted(table) + " NOT INDEXED");
  // An aggregate without GROUP BY yields exactly one row; none means the query failed.
  if (!rows.executeStep()) return false;
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    const Index& index = indexes[i];
    // Every column asked for is in the index: it is read alone.
    const int64_t from_index = digest(conn, "SELECT " + std::string(kDigest) + "(" + index.entry + ") FROM " +
                                                quoted(table) + " INDEXED BY " + quoted(index.name) + index.where);
    // Column i lines up with indexes[i] because over_table was built in this same order. The
    // appended WHERE lets SQLite use the partial index named in INDEXED BY.
    if (rows.getColumn(static_cast<int>(i)).getInt64() != from_index) return false;
  }
  return true;
}

}  // namespace

bool indexes_match_their_tables(db::Connection& conn) {
  // -1 accepts any number of arguments. Registering again on a later call replaces the earlier
  // definition.
  if (sqlite3_create_function_v2(conn.getHandle(), kDigest, -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr,
                                 digest_step, digest_final, nullptr) != SQLITE_OK) {
    throw AppError::db(sqlite3_errmsg(conn.getHandle()));
  }
  std::vector<std::string> tables;
  {
    // The escaped underscore is literal in LIKE, so only names starting with "sqlite_" are left
    // out.
    db::Statement s(conn, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
    while (s.executeStep()) tables.push_back(s.getColumn(0).getString());
  }
  for (const std::string& table : tables) {
    // Stops at the first table whose indexes do not match.
    if (!table_matches_its_indexes(conn, table)) return false;
  }
  return true;
}

}  // namespace ombrelin::backup
