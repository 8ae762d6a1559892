// Table rows as JSON lines: byte for byte what a sorted nlohmann object of
// the row dumps to, whatever the values hold.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/base64.hpp"
#include "backup/json_lines.hpp"

using namespace ombrelin;
using nlohmann::json;

namespace {

// The row as the library writes a sorted object of it.
std::string reference_line(const db::Statement& row, const std::vector<std::string_view>& left_out) {
  // nlohmann::json keeps object keys in a std::map, so they dump in byte order. With the columns
  // here that order is Beta, _x, a b, alpha, zeta, because uppercase sorts before '_', '_' before
  // lowercase, and the space in "a b" sorts before the 'l' of "alpha".
  json line = json::object();
  for (int i = 0; i < row.getColumnCount(); ++i) {
    const std::string name = row.getColumnName(i);
    // Columns are left out by exact name match, so "secret" never reaches the object.
    if (std::find(left_out.begin(), left_out.end(), name) != left_out.end()) continue;
    const auto column = row.getColumn(i);
    // SQLite types each value rather than each column, so the switch follows the type of this
    // row's value.
    switch (column.getType()) {
      case SQLITE_INTEGER: line[name] = column.getInt64(); break;
      case SQLITE_FLOAT:
        // Values that are not finite, such as the row that evaluates to infinity, become JSON
        // null.
        line[name] = std::isfinite(column.getDouble()) ? json(column.getDouble()) : json(nullptr);
        break;
      case SQLITE_TEXT: line[name] = column.getString(); break;
      case SQLITE_BLOB:
        // Blob bytes, including a zeroblob's zero bytes, are written as base64 text.
        line[name] = base64::encode(
            std::string_view(static_cast<const char*>(column.getBlob()), static_cast<std::size_t>(column.getBytes())));
        break;
      // Only SQLITE_NULL is left to reach this branch.
      default: line[name] = nullptr;
    }
  }
  // The replace handler swaps invalid UTF-8 for U+FFFD instead of throwing, and ensure_ascii=false
  // keeps valid non-ASCII as raw bytes. The newline ends the line.
  return line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace

TEST(JsonLines, EachRowIsWhatTheLibraryDumpsOfItsSortedObject) {
  db::Connection conn(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  // Columns out of order, one to leave out, and names that sort oddly.
  conn.exec("CREATE TABLE t(zeta, alpha, secret, \"Beta\", \"a b\", \"_x\")");
  const char* values[] = {
      "NULL",
      "0",
      "-9223372036854775808",
      "9223372036854775807",
      "1500.0",
      "0.1",
      "-0.0",
      "1e20",
      "1e308 * 10",  // infinity
      "'plain text 2024-05-01T10:00:00Z'",
      "''",
      "'quote \" and backslash \\'",
      "'tab' || char(9) || 'line' || char(10) || 'bell' || char(7) || 'del' || char(127)",
      "'සුනිල් Émile 💪'",
      "CAST(X'41FF42' AS TEXT)",
      "CAST(X'E0B7' AS TEXT)",
      "CAST(X'F09F92' AS TEXT) || 'x'",
      "X'00FF10'",
      "X''",
      "zeroblob(5)",
  };
  for (const char* value : values) {
    // Each value goes into zeta, alpha and "a b". The SQL evaluates the spliced expression text,
    // so concatenations and casts are stored as their results.
    conn.exec(std::string("INSERT INTO t VALUES (") + value + ", " + value + ", 'hidden', 1, " + value + ", 'x')");
  }
  const std::vector<std::string_view> left_out{"secret"};
  db::Statement rows(conn, "SELECT * FROM t");
  // The format is built once from the statement's columns and the left-out names, then reused for
  // every row.
  backup::JsonRowFormat format(rows, left_out);
  std::size_t n = 0;
  while (rows.executeStep()) {
    std::string line;
    format.append_line(rows, line);
    // The failure message shows the value inserted n-th.
    EXPECT_EQ(line, reference_line(rows, left_out)) << values[n];
    // The left-out column's text must not leak into the line.
    EXPECT_EQ(line.find("hidden"), std::string::npos);
    ++n;
  }
  // One line per inserted value, so a row that was skipped makes this count fall short.
  EXPECT_EQ(n, std::size(values));
}
