#include "db/reader_pool.hpp"

#include "db/database.hpp"

#include <sqlite3.h>

namespace ombrelin::db {

ReaderPool::ReaderPool(std::filesystem::path file, std::size_t size) : file_(std::move(file)), size_(size) {}

ReaderPool::~ReaderPool() = default;

std::unique_ptr<Connection> ReaderPool::open_reader() const {
  // One lease, one thread: SQLite's own mutex is not needed.
  auto conn = std::make_unique<Connection>(file_.string(), SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX, 5000);
  apply_reader_setup(*conn);
  return conn;
}

ReaderPool::Lease ReaderPool::lease() {
  std::unique_ptr<Connection> conn;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return suspensions_ == 0 && (!idle_.empty() || leased_ + idle_.size() < size_); });
    if (!idle_.empty()) {
      conn = std::move(idle_.back());
      idle_.pop_back();
    }
    ++leased_;
  }
  try {
    if (!conn) conn = open_reader();
    // Deferred: the snapshot is taken by the first read and kept until the
    // lease ends. Prepared once per connection, as every statement is.
    execute(*conn, "BEGIN");
  } catch (...) {
    std::lock_guard lock(mutex_);
    --leased_;
    changed_.notify_all();
    throw;
  }
  return Lease(*this, std::move(conn));
}

void ReaderPool::give_back(std::unique_ptr<Connection> conn) {
  bool reusable = true;
  try {
    if (sqlite3_get_autocommit(conn->getHandle()) == 0) execute(*conn, "ROLLBACK");
  } catch (const std::exception&) {
    reusable = false;
  }
  {
    std::lock_guard lock(mutex_);
    --leased_;
    if (reusable && suspensions_ == 0) idle_.push_back(std::move(conn));
    changed_.notify_all();
  }
  // A connection not kept closes here, outside the lock, before the read
  // is told to have ended.
  conn.reset();
  if (read_ended_) read_ended_();
}

ReaderPool::Suspension ReaderPool::suspend() {
  std::vector<std::unique_ptr<Connection>> closing;
  {
    std::unique_lock lock(mutex_);
    ++suspensions_;
    changed_.wait(lock, [this] { return leased_ == 0; });
    closing.swap(idle_);
  }
  return Suspension(*this);
}

ReaderPool::Suspension::~Suspension() {
  if (!pool_) return;
  std::lock_guard lock(pool_->mutex_);
  --pool_->suspensions_;
  pool_->changed_.notify_all();
}

ReaderPool::Lease::Lease(ReaderPool& pool, std::unique_ptr<Connection> conn) : pool_(&pool), conn_(std::move(conn)) {}

ReaderPool::Lease::Lease(Lease&& other) noexcept : pool_(other.pool_), conn_(std::move(other.conn_)) {}

ReaderPool::Lease::~Lease() {
  if (conn_) pool_->give_back(std::move(conn_));
}

}  // namespace ombrelin::db
