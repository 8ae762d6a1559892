/*
 * Reads and writes app_meta key-value rows, draws numbered counters from them, and appends audit
 * rows. next_sequence combines a read, a strict integer parse and an upsert in one transaction,
 * and opens its own transaction only when the connection has none.
 */
#include "db/meta.hpp"

#include <sqlite3.h>

#include <charconv>

#include "db/statement_cache.hpp"
#include "core/ids.hpp"
#include "core/clock.hpp"

namespace ombrelin {

namespace {
constexpr std::string_view kReadMeta = "SELECT value FROM app_meta WHERE key = ?1";
}

std::optional<std::string> read_app_meta(db::Connection& conn, std::string_view key) {
  auto row = db::query_optional_row(conn, kReadMeta, key);
  if (!row) return std::nullopt;
  return db::text(*row, 0);
}

std::optional<std::string> read_app_meta(db::StatementCache& sql, std::string_view key) {
  auto row = sql.query_optional_row(kReadMeta, key);
  if (!row) return std::nullopt;
  return db::text(**row, 0);
}

void set_app_meta(db::Connection& conn, std::string_view key, std::string_view value) {
  // The upsert replaces the value of an existing key instead of failing on the duplicate.
  db::execute(conn,
              "INSERT INTO app_meta(key, value) VALUES (?1, ?2) "
              "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
              key, value);
}

std::optional<int64_t> parse_i64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const bool plus = text.front() == '+';
  const bool minus = text.front() == '-';
  std::string_view digits = (plus || minus) ? text.substr(1) : text;
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    // Checking every digit first rejects spaces, a second sign and other text that from_chars
    // would stop at.
    if (c < '0' || c > '9') return std::nullopt;
  }
  // from_chars takes a leading "-" but not "+".
  std::string_view number = plus ? digits : text;
  int64_t value = 0;
  // Too many digits for 64 bits come back as an error here, so "9223372036854775808" gives none.
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

int64_t next_sequence(db::Connection& conn, std::string_view key, int64_t start) {
  // The read and the write form one write transaction, so no other
  // connection can draw the same number in between. Inside a caller's
  // transaction (always a write transaction) they take part in that one.
  std::optional<db::Transaction> own;
  // A nonzero autocommit means no transaction is open, so one is opened here and committed only by
  // this call.
  if (sqlite3_get_autocommit(conn.getHandle()) != 0) own.emplace(conn);
  int64_t next = start;
  if (auto stored = read_app_meta(conn, key)) {
    // A stored value that does not parse is treated like a missing one, and the counter restarts
    // at start.
    if (auto current = parse_i64(*stored)) {
      if (*current >= kLargestDrawnNumber) {
        throw AppError::msg("The counter " + std::string(key) +
                            " has reached its largest value. Restore a backup or contact support.");
      }
      // A stored "41" gives 42, which is written back and returned.
      next = *current + 1;
    }
  }
  set_app_meta(conn, key, std::to_string(next));
  if (own) own->commit();
  return next;
}

void write_audit(db::Connection& conn, const std::optional<std::string>& actor, std::string_view action,
                 std::string_view entity, const std::optional<std::string>& entity_id,
                 const std::optional<std::string>& details) {
  db::execute(conn,
              "INSERT INTO audit_log(id, user_id, action, entity, entity_id, details, created_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
              new_id(), actor, action, entity, entity_id, details, now_timestamp());
}

}  // namespace ombrelin
