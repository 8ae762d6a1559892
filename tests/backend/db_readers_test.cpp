// The read connections beside the writer: one snapshot per lease, reads that
// never wait for the writer, no writes, a bounded number open at once, the
// suspension a replacement of the database holds, and the commands that read
// through them.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <vector>

#include "db/database.hpp"
#include "support/hang_guard.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

using namespace ombrelin;
using testing_support::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Files {
  TempDir dir;
  fs::path file = dir / "readers.db";
};

std::shared_ptr<db::DbHandle> handle_with_rows(const fs::path& file, int rows, std::size_t readers = 4) {
  auto conn = db::open_database(file);
  conn->exec("CREATE TABLE IF NOT EXISTS t(x INTEGER)");
  for (int i = 0; i < rows; ++i) db::execute(*conn, "INSERT INTO t(x) VALUES (?1)", i);
  return std::make_shared<db::DbHandle>(std::move(conn), readers);
}

int64_t rows_in(db::Connection& conn) { return db::scalar_integer(conn, "SELECT COUNT(*) FROM t"); }

void insert_row(db::DbHandle& db) {
  auto conn = db.lock();
  db::execute(*conn, "INSERT INTO t(x) VALUES (99)");
}

// A connection's own setting: a fresh connection has the default (-2000).
int64_t cache_size(db::Connection& conn) { return db::scalar_integer(conn, "PRAGMA cache_size"); }

// A bounded look at work that is expected to stay blocked.
template <class T>
bool still_waiting(std::future<T>& f) {
  return f.wait_for(200ms) == std::future_status::timeout;
}

}  // namespace

TEST(ReadConnections, OneLeaseReadsOneSnapshot) {
  Files f;
  auto db = handle_with_rows(f.file, 1);
  {
    auto lease = db->read();
    EXPECT_EQ(rows_in(*lease), 1);
    insert_row(*db);
    EXPECT_EQ(rows_in(*lease), 1) << "a lease keeps the snapshot of its first read";
  }
  auto later = db->read();
  EXPECT_EQ(rows_in(*later), 2);
}

TEST(ReadConnections, ReadWhileTheWriterHoldsAnOpenTransaction) {
  Files f;
  auto db = handle_with_rows(f.file, 3);
  auto writer = db->lock();
  db::Transaction tx(*writer);
  db::execute(*writer, "DELETE FROM t");
  auto reader = db->read();
  EXPECT_EQ(rows_in(*reader), 3) << "uncommitted work stays invisible";
}

TEST(ReadConnections, RefuseEveryWrite) {
  Files f;
  auto db = handle_with_rows(f.file, 2);
  const char* writes[] = {
      "INSERT INTO t(x) VALUES (1)",
      "UPDATE t SET x = 5",
      "DELETE FROM t",
      "CREATE TABLE u(y)",
      "PRAGMA user_version = 9",
  };
  for (const char* sql : writes) {
    auto lease = db->read();
    EXPECT_THROW(lease->exec(sql), SQLite::Exception) << sql;
  }
  auto conn = db->lock();
  EXPECT_EQ(rows_in(*conn), 2);
  EXPECT_EQ(db::schema_version(*conn), 0);
}

TEST(ReadConnections, NoMoreOpenAtOnceThanThePoolHolds) {
  Files f;
  auto db = handle_with_rows(f.file, 1, 2);
  std::optional<db::ReaderPool::Lease> first(db->read());
  auto second = db->read();
  auto third = std::async(std::launch::async, [&] { return rows_in(*db->read()); });
  EXPECT_TRUE(still_waiting(third));
  first.reset();
  EXPECT_EQ(third.get(), 1);
}

// A list read through a lease walks as many pages as it would on the
// writer; with a smaller cache every call read them from the file again.
TEST(ReadConnections, KeepAsLargeAPageCacheAsTheWriter) {
  Files f;
  auto db = handle_with_rows(f.file, 1);
  const int64_t writers = db::scalar_integer(*db->lock(), "PRAGMA cache_size");
  auto lease = db->read();
  EXPECT_EQ(db::scalar_integer(*lease, "PRAGMA cache_size"), writers);
  EXPECT_LE(writers, -65536) << "at least 64 MiB";
}

TEST(ReadConnections, ASuspensionWaitsForLeasesClosesThemAndHoldsNewOnesBack) {
  Files f;
  auto db = handle_with_rows(f.file, 1, 1);
  std::optional<db::ReaderPool::Lease> out(db->read());
  (*out)->exec("PRAGMA cache_size = 1234");  // marks the pool's one connection
  out.reset();
  out.emplace(db->read());
  ASSERT_EQ(cache_size(**out), 1234) << "the connection is kept between leases";

  auto suspended = std::async(std::launch::async, [&] { return db->suspend_readers(); });
  EXPECT_TRUE(still_waiting(suspended)) << "a lease is still out";
  out.reset();
  std::optional<db::ReaderPool::Suspension> suspension(suspended.get());

  auto waiting = std::async(std::launch::async, [&] {
    auto lease = db->read();
    return std::pair(rows_in(*lease), cache_size(*lease));
  });
  EXPECT_TRUE(still_waiting(waiting));
  {
    // The database is replaced while nobody reads.
    auto conn = db->lock();
    conn->exec("DROP TABLE t; CREATE TABLE t(x INTEGER, y TEXT); INSERT INTO t(x) VALUES (1), (2), (3);");
  }
  suspension.reset();
  const auto [rows, cache] = waiting.get();
  EXPECT_EQ(rows, 3);
  EXPECT_NE(cache, 1234) << "the old connection was closed, a new one opened";
}

TEST(Writer, OneWaitingForItWhileItIsReopenedGetsTheNewOne) {
  Files f;
  auto db = handle_with_rows(f.file, 1);
  std::optional<db::DbHandle::Locked> held(db->lock());
  db::Connection* const former = &**held;
  auto waiting = std::async(std::launch::async, [&] {
    auto writer = db->lock();
    return &*writer;
  });
  EXPECT_TRUE(still_waiting(waiting));
  // As a restore does once another file stands under the name.
  db->reopen_writer(*held);
  db::Connection* const fresh = &**held;
  ASSERT_NE(fresh, former);
  EXPECT_EQ(rows_in(*fresh), 1);
  held.reset();
  EXPECT_EQ(waiting.get(), fresh) << "the closed writer was handed out";
}

TEST(ReadCommands, AnswerWhileALongCommandHoldsTheWriter) {
  testing_support::TestApp t;
  t.sign_in_as("OWNER");
  const char* commands[] = {"list_members",   "list_packages",        "list_payments",     "list_attendance",
                            "unknown_punches", "gateway_overview",    "list_device_commands", "dashboard_summary",
                            "list_audit_log",  "list_users",          "list_salary_configs", "list_payroll_runs"};
  // Declared first, so that a call stuck behind the hold ends once the hold
  // is dropped rather than keeping the test waiting for ever.
  std::vector<std::future<Answer>> answers;
  auto held = t.db();
  for (const char* command : commands) {
    answers.push_back(std::async(std::launch::async, [&t, command] { return t.call(command); }));
    if (answers.back().wait_for(testing_support::kHangGuard) != std::future_status::ready) {
      ADD_FAILURE() << command << " waited for the writer";
      continue;
    }
    const Answer answer = answers.back().get();
    EXPECT_TRUE(answer.ok) << command << ": " << answer.json;
  }
}
