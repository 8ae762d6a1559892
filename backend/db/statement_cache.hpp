#pragma once
// Prepared statements kept for reuse on one locked connection, keyed by
// their SQL text. Work that runs the same few statements once per line (a
// terminal's punch upload) prepares each of them once.
//
// Make one on the connection you hold locked and let it go before the lock
// is released:
//   auto conn = state.db->lock();
//   db::StatementCache sql(*conn);
// A given SQL text has one statement: finish one use of it before the next.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "db/sql.hpp"

namespace ombrelin::db {

// One use of a cached statement: reset when the use ends, so a half-read
// query never keeps a read open.
class CachedStatement {
 public:
  explicit CachedStatement(Statement& statement) : statement_(&statement) {}
  ~CachedStatement() {
    if (statement_) statement_->tryReset();
  }
  CachedStatement(CachedStatement&& other) noexcept : statement_(other.statement_) { other.statement_ = nullptr; }
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;
  CachedStatement& operator=(CachedStatement&&) = delete;

  Statement& operator*() const { return *statement_; }
  Statement* operator->() const { return statement_; }

 private:
  Statement* statement_;
};

class StatementCache {
 public:
  explicit StatementCache(Connection& conn) : conn_(conn) {}
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  Connection& connection() const { return conn_; }

  // The statement for `sql`, prepared on first use, with the arguments bound
  // to ?1, ?2, ... in order.
  template <class... A>
  CachedStatement statement(std::string_view sql, const A&... args) {
    Statement& s = prepared(sql);
    int index = 0;
    (detail::bind_value(s, ++index, args), ...);
    return CachedStatement(s);
  }

  // Runs a statement that returns no rows; answers the number of changed rows.
  template <class... A>
  int execute(std::string_view sql, const A&... args) {
    auto s = statement(sql, args...);
    return s->exec();
  }

  // A query that must find a row: positioned on it, or Db
  // "Query returned no rows".
  template <class... A>
  CachedStatement query_row(std::string_view sql, const A&... args) {
    auto s = statement(sql, args...);
    if (!s->executeStep()) throw AppError::db(std::string(kNoRows));
    return s;
  }

  // A query that may find a row: positioned on it, or none.
  template <class... A>
  std::optional<CachedStatement> query_optional_row(std::string_view sql, const A&... args) {
    auto s = statement(sql, args...);
    if (!s->executeStep()) return std::nullopt;
    return std::optional<CachedStatement>(std::move(s));
  }

  template <class... A>
  int64_t scalar_integer(std::string_view sql, const A&... args) {
    auto s = query_row(sql, args...);
    return integer(*s, 0);
  }

 private:
  Statement& prepared(std::string_view sql) {
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
      it = statements_.emplace(std::string(sql), std::make_unique<Statement>(conn_, std::string(sql))).first;
    } else {
      it->second->reset();
      it->second->clearBindings();
    }
    return *it->second;
  }

  Connection& conn_;
  std::map<std::string, std::unique_ptr<Statement>, std::less<>> statements_;
};

}  // namespace ombrelin::db
