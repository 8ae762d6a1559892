#pragma once
// The statements of one locked connection, for work that runs the same few
// statements once per line (a terminal's punch upload). A view of the
// statements the connection keeps (prepared_statements.hpp):
//   auto conn = state.db->lock();
//   db::StatementCache sql(*conn);

#include <optional>
#include <string_view>

#include "db/sql.hpp"

namespace ombrelin::db {

class StatementCache {
 public:
  explicit StatementCache(Connection& conn) : conn_(conn) {}
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  Connection& connection() const { return conn_; }

  template <class... A>
  CachedStatement statement(std::string_view sql, const A&... args) {
    return db::statement(conn_, sql, args...);
  }

  template <class... A>
  int execute(std::string_view sql, const A&... args) {
    return db::execute(conn_, sql, args...);
  }

  template <class... A>
  CachedStatement query_row(std::string_view sql, const A&... args) {
    return db::query_row(conn_, sql, args...);
  }

  template <class... A>
  std::optional<CachedStatement> query_optional_row(std::string_view sql, const A&... args) {
    return db::query_optional_row(conn_, sql, args...);
  }

  template <class... A>
  int64_t scalar_integer(std::string_view sql, const A&... args) {
    return db::scalar_integer(conn_, sql, args...);
  }

 private:
  Connection& conn_;
};

}  // namespace ombrelin::db
