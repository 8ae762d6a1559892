#pragma once
// Small helpers over SQLiteCpp: statements with numbered parameters bound in
// order, single-row queries, and typed column reads. Every failure surfaces
// as SQLite::Exception or AppError::Db, which the dispatcher turns into the
// "Database error: ..." text.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/error.hpp"
#include "db/prepared_statements.hpp"

namespace ombrelin::db {

namespace detail {
// Settles SQLite's process-wide settings before the first connection opens
// (a base of Connection, so it runs before SQLite's own open).
struct SqliteProcessSettings {
  SqliteProcessSettings();
};
}  // namespace detail

// A database connection with the statements prepared on it. Destroyed
// before the connection closes, they never outlive it.
class Connection : private detail::SqliteProcessSettings, public SQLite::Database {
 public:
  using SQLite::Database::Database;

  PreparedStatements& prepared() { return prepared_; }

 private:
  PreparedStatements prepared_{*this};
};
// A write transaction: BEGIN IMMEDIATE takes the write lock before the first
// read, so nothing another connection commits can slip in between what the
// transaction reads and what it writes. Rolls back in its destructor unless
// commit() was called.
class Transaction : public SQLite::Transaction {
 public:
  using SQLite::Transaction::Transaction;
  explicit Transaction(Connection& conn) : SQLite::Transaction(conn, SQLite::TransactionBehavior::IMMEDIATE) {}
};

inline constexpr std::string_view kNoRows = "Query returned no rows";

namespace detail {
inline void bind_value(Statement& s, int i, std::nullptr_t) { s.bind(i); }
inline void bind_value(Statement& s, int i, std::nullopt_t) { s.bind(i); }
inline void bind_value(Statement& s, int i, bool v) { s.bind(i, v ? 1 : 0); }
inline void bind_value(Statement& s, int i, double v) { s.bind(i, v); }
inline void bind_value(Statement& s, int i, const std::string& v) { s.bind(i, v); }
inline void bind_value(Statement& s, int i, std::string_view v) { s.bind(i, std::string(v)); }
inline void bind_value(Statement& s, int i, const char* v) { s.bind(i, std::string(v)); }
template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
void bind_value(Statement& s, int i, T v) {
  s.bind(i, static_cast<int64_t>(v));
}
template <class T>
void bind_value(Statement& s, int i, const std::optional<T>& v) {
  if (v) {
    bind_value(s, i, *v);
  } else {
    s.bind(i);
  }
}
}  // namespace detail

// The connection's statement for `sql` (prepared on its first use), with the
// arguments bound to ?1, ?2, ... in order; reset when the result goes.
template <class... A>
CachedStatement statement(Connection& conn, std::string_view sql, const A&... args) {
  CachedStatement s = conn.prepared().lend(sql);
  int index = 0;
  (detail::bind_value(*s, ++index, args), ...);
  return s;
}

// Runs a statement that returns no rows; answers the number of changed rows.
template <class... A>
int execute(Connection& conn, std::string_view sql, const A&... args) {
  auto s = statement(conn, sql, args...);
  return s.exec();
}

// A query that must find a row: positioned on the first one, or Db
// "Query returned no rows".
template <class... A>
CachedStatement query_row(Connection& conn, std::string_view sql, const A&... args) {
  auto s = statement(conn, sql, args...);
  if (!s.executeStep()) throw AppError::db(std::string(kNoRows));
  return s;
}

// A query that may find a row.
template <class... A>
std::optional<CachedStatement> query_optional_row(Connection& conn, std::string_view sql, const A&... args) {
  auto s = statement(conn, sql, args...);
  if (!s.executeStep()) return std::nullopt;
  return std::optional<CachedStatement>(std::move(s));
}

// Typed column reads (0-based). A NULL in a required column is the library's
// column-type error.
std::string text(const Statement& row, int index);
std::optional<std::string> opt_text(const Statement& row, int index);
// The same texts read in place, without a copy: valid until the statement
// steps again or is reset.
std::string_view text_view(const Statement& row, int index);
std::optional<std::string_view> opt_text_view(const Statement& row, int index);
int64_t integer(const Statement& row, int index);
std::optional<int64_t> opt_integer(const Statement& row, int index);
double real(const Statement& row, int index);
std::optional<double> opt_real(const Statement& row, int index);

// First column of the first row as an integer (COUNT, EXISTS, ...).
template <class... A>
int64_t scalar_integer(Connection& conn, std::string_view sql, const A&... args) {
  auto s = query_row(conn, sql, args...);
  return integer(s, 0);
}

}  // namespace ombrelin::db
