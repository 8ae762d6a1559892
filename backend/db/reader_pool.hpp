#pragma once
// Read-only connections on the database file, beside the one writer. WAL
// lets them read while the writer writes, so long reads (lists, the
// dashboard, the export, terminal polls) neither wait for the writer nor
// hold it up.
//
// A lease is one read transaction: everything read through it comes from
// one snapshot of the file. Statements made on it must end before it does.
//
// Lock order: a lease may be held while taking the writer's lock; never
// take a lease while holding the writer's lock, and never suspend the
// readers while holding either.

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "db/sql.hpp"

namespace ombrelin::db {

class ReaderPool {
 public:
  // Connections are opened when first needed, at most `size` at once.
  ReaderPool(std::filesystem::path file, std::size_t size);
  ~ReaderPool();
  ReaderPool(const ReaderPool&) = delete;
  ReaderPool& operator=(const ReaderPool&) = delete;

  class Lease {
   public:
    Lease(Lease&& other) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    // Ends the read transaction and gives the connection back.
    ~Lease();

    Connection& operator*() const { return *conn_; }
    Connection* operator->() const { return conn_.get(); }
    Connection& get() const { return *conn_; }

   private:
    friend class ReaderPool;
    Lease(ReaderPool& pool, std::unique_ptr<Connection> conn);
    ReaderPool* pool_;
    std::unique_ptr<Connection> conn_;
  };

  // While one lives, no lease is handed out and no read connection is open:
  // whoever replaces the database file holds one. Made once every lease has
  // come back; the readers open again on the first lease after it ends.
  class Suspension {
   public:
    Suspension(Suspension&& other) noexcept : pool_(other.pool_) { other.pool_ = nullptr; }
    Suspension(const Suspension&) = delete;
    Suspension& operator=(const Suspension&) = delete;
    Suspension& operator=(Suspension&&) = delete;
    ~Suspension();

   private:
    friend class ReaderPool;
    explicit Suspension(ReaderPool& pool) : pool_(&pool) {}
    ReaderPool* pool_;
  };

  // A connection with its read transaction begun; waits while all are
  // leased or the readers are suspended.
  Lease lease();
  Suspension suspend();
  // Called after each lease has come back, outside the pool's lock, on the
  // thread that gave it back: a read that ended may be what kept the log
  // from being copied whole. Set before any lease is handed out.
  void after_each_read(std::function<void()> ended) { read_ended_ = std::move(ended); }

 private:
  std::unique_ptr<Connection> open_reader() const;
  void give_back(std::unique_ptr<Connection> conn);

  const std::filesystem::path file_;
  const std::size_t size_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::size_t leased_ = 0;
  std::size_t suspensions_ = 0;
  std::function<void()> read_ended_;
};

}  // namespace ombrelin::db
