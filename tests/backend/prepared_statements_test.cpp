// Statements a connection keeps prepared: each use gets them clean (no
// bound value, no read left open from the use before), a query run inside
// the loop over its own rows still gets rows of its own, and nothing
// compiled against a replaced database is kept.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backup/database_replace.hpp"
#include "db/database.hpp"
#include "support/temp_dir.hpp"

using namespace ombrelin;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

std::unique_ptr<db::Connection> numbers_database(const fs::path& file, int rows) {
  auto conn = db::open_database(file);
  conn->exec("CREATE TABLE n(x INTEGER)");
  for (int i = 1; i <= rows; ++i) db::execute(*conn, "INSERT INTO n(x) VALUES (?1)", i);
  return conn;
}

std::vector<std::string> open_statements(db::Connection& conn) {
  std::vector<std::string> texts;
  for (sqlite3_stmt* s = sqlite3_next_stmt(conn.getHandle(), nullptr); s; s = sqlite3_next_stmt(conn.getHandle(), s)) {
    texts.emplace_back(sqlite3_sql(s));
  }
  return texts;
}

}  // namespace

TEST(PreparedStatements, ASecondCallRunsTheSameStatementWithItsOwnArguments) {
  TempDir dir;
  auto conn = numbers_database(dir / "n.db", 5);
  const auto before = open_statements(*conn).size();
  EXPECT_EQ(db::scalar_integer(*conn, "SELECT COUNT(*) FROM n WHERE x > ?1", 1), 4);
  EXPECT_EQ(db::scalar_integer(*conn, "SELECT COUNT(*) FROM n WHERE x > ?1", 3), 2);
  EXPECT_EQ(open_statements(*conn).size(), before + 1);
  // A value bound by one use is gone at the next: unbound is NULL.
  EXPECT_EQ(db::scalar_integer(*conn, "SELECT ?1 IS NULL"), 1);
  EXPECT_EQ(db::scalar_integer(*conn, "SELECT ?1 IS NULL", 7), 0);
  EXPECT_EQ(db::scalar_integer(*conn, "SELECT ?1 IS NULL"), 1);
}

TEST(PreparedStatements, AQueryInsideTheLoopOverItsOwnRowsGetsItsOwnRows) {
  TempDir dir;
  auto conn = numbers_database(dir / "n.db", 3);
  constexpr std::string_view kBelow = "SELECT x FROM n WHERE x <= ?1 ORDER BY x";
  std::vector<std::pair<int64_t, int64_t>> pairs;
  auto outer = db::statement(*conn, kBelow, 3);
  while (outer.executeStep()) {
    const int64_t x = db::integer(outer, 0);
    auto inner = db::statement(*conn, kBelow, x);
    while (inner.executeStep()) pairs.emplace_back(x, db::integer(inner, 0));
  }
  const std::vector<std::pair<int64_t, int64_t>> expected{{1, 1}, {2, 1}, {2, 2}, {3, 1}, {3, 2}, {3, 3}};
  EXPECT_EQ(pairs, expected);
}

TEST(PreparedStatements, AQueryLeftHalfReadHoldsNoReadOnceItsUseEnds) {
  TempDir dir;
  const fs::path file = dir / "n.db";
  auto conn = numbers_database(file, 20);
  {
    auto half = db::statement(*conn, "SELECT x FROM n");
    ASSERT_TRUE(half.executeStep());
  }
  // A read still open would pin the log: a truncating checkpoint could not
  // empty it.
  db::Connection other(file.string(), SQLite::OPEN_READWRITE);
  db::execute(other, "INSERT INTO n(x) VALUES (99)");
  auto checkpoint = db::query_row(other, "PRAGMA wal_checkpoint(TRUNCATE)");
  EXPECT_EQ(db::integer(checkpoint, 0), 0) << "the checkpoint was blocked";
  EXPECT_EQ(fs::file_size(file.string() + "-wal"), 0u);
}

TEST(PreparedStatements, NothingPreparedOnTheReplacedDatabaseIsKept) {
  TempDir dir;
  auto live = numbers_database(dir / "live.db", 2);
  constexpr const char* kCount = "SELECT COUNT(*) FROM n";
  EXPECT_EQ(db::scalar_integer(*live, kCount), 2);
  ASSERT_EQ(std::ranges::count(open_statements(*live), kCount), 1);

  db::Connection source((dir / "source.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  source.exec("CREATE TABLE n(x INTEGER, y TEXT); INSERT INTO n VALUES (1, 'a'), (2, 'b'), (3, 'c');");
  backup::replace_database_contents(*live, source);
  EXPECT_EQ(std::ranges::count(open_statements(*live), kCount), 0);
  EXPECT_EQ(db::scalar_integer(*live, kCount), 3);
  auto row = db::query_row(*live, "SELECT * FROM n ORDER BY x DESC");
  EXPECT_EQ(row.getColumnCount(), 2);
  EXPECT_EQ(db::text(row, 1), "c");
}
