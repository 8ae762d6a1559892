#pragma once
// The statements one connection has prepared, kept for the next call that
// runs the same SQL text: compiling a statement costs more than running most
// of the program's small queries.
//
// A statement is lent out for one use and reset (its read ended, its
// arguments dropped) when that use ends. Asking for a text whose statement
// is still in use, as a query run inside the loop over its own rows would,
// gets a statement of its own that is finalized after its use.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace ombrelin::db {

using Statement = SQLite::Statement;

// One use of a statement; resets it when the use ends.
class CachedStatement {
 public:
  CachedStatement(Statement& cached, bool& in_use) : statement_(&cached), in_use_(&in_use) { in_use = true; }
  explicit CachedStatement(std::unique_ptr<Statement> own) : statement_(own.get()), own_(std::move(own)) {}
  ~CachedStatement() { release(); }
  CachedStatement(CachedStatement&& other) noexcept
      : statement_(other.statement_), in_use_(other.in_use_), own_(std::move(other.own_)) {
    other.statement_ = nullptr;
    other.in_use_ = nullptr;
  }
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;
  CachedStatement& operator=(CachedStatement&& other) noexcept {
    if (this != &other) {
      release();
      statement_ = std::exchange(other.statement_, nullptr);
      in_use_ = std::exchange(other.in_use_, nullptr);
      own_ = std::move(other.own_);
    }
    return *this;
  }

  Statement& operator*() const { return *statement_; }
  Statement* operator->() const { return statement_; }
  operator Statement&() const { return *statement_; }  // NOLINT: read like the statement itself

  bool executeStep() { return statement_->executeStep(); }
  int exec() { return statement_->exec(); }
  SQLite::Column getColumn(int index) const { return statement_->getColumn(index); }
  SQLite::Column getColumn(const char* name) const { return statement_->getColumn(name); }
  int getColumnCount() const { return statement_->getColumnCount(); }
  const char* getColumnName(int index) const { return statement_->getColumnName(index); }
  bool isColumnNull(int index) const { return statement_->isColumnNull(index); }

 private:
  void release() noexcept {
    if (!statement_) return;
    statement_->tryReset();
    if (in_use_) {
      // Bound texts (a photo, an upload's lines) are not kept alive by an
      // idle statement.
      try {
        statement_->clearBindings();
      } catch (...) {
      }
      *in_use_ = false;
    }
    statement_ = nullptr;
  }

  Statement* statement_;
  bool* in_use_ = nullptr;
  std::unique_ptr<Statement> own_;
};

class PreparedStatements {
 public:
  explicit PreparedStatements(SQLite::Database& conn) : conn_(conn) {}
  PreparedStatements(const PreparedStatements&) = delete;
  PreparedStatements& operator=(const PreparedStatements&) = delete;

  CachedStatement lend(std::string_view sql) {
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
      if (statements_.size() >= kMaxKept) drop_idle();
      it = statements_.emplace(std::string(sql), std::make_unique<Entry>(conn_, sql)).first;
    } else if (it->second->in_use) {
      return CachedStatement(std::make_unique<Statement>(conn_, std::string(sql)));
    }
    return CachedStatement(it->second->statement, it->second->in_use);
  }

  // Finalizes every statement not in use: after the database was replaced
  // under the connection (a restore), nothing compiled against the old one
  // is kept.
  void drop_idle() noexcept { std::erase_if(statements_, [](const auto& item) { return !item.second->in_use; }); }

 private:
  // Texts built at run time are few (a table name, a filter chosen), but
  // never more than this are kept.
  static constexpr std::size_t kMaxKept = 256;

  struct Entry {
    Entry(SQLite::Database& conn, std::string_view sql) : statement(conn, std::string(sql)) {}
    Statement statement;
    bool in_use = false;
  };
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };

  SQLite::Database& conn_;
  std::unordered_map<std::string, std::unique_ptr<Entry>, TextHash, std::equal_to<>> statements_;
};

}  // namespace ombrelin::db
