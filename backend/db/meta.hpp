#pragma once
// The app_meta settings store, its counters, and the audit writer. Callers
// hold the database lock; inside a transaction these take part in it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/sql.hpp"
#include "db/statement_cache.hpp"

namespace ombrelin {

std::optional<std::string> read_app_meta(db::Connection& conn, std::string_view key);
std::optional<std::string> read_app_meta(db::StatementCache& sql, std::string_view key);
void set_app_meta(db::Connection& conn, std::string_view key, std::string_view value);

// The largest number a counter draws, and the largest id of a queued
// terminal command: the interface reads numbers as doubles, exact up to
// here, and a restore refuses a file whose counters stand beyond it.
inline constexpr int64_t kLargestDrawnNumber = (int64_t{1} << 53) - 1;

// The stored value plus one when it reads as a signed 64-bit integer, else
// `start`; stored before it is returned, in the same write transaction as
// the read, so two connections never draw the same value. A counter at
// kLargestDrawnNumber or beyond fails the call (nothing is written) rather
// than drawing a number a restore of the data would refuse.
int64_t next_sequence(db::Connection& conn, std::string_view key, int64_t start);

// A strict signed 64-bit decimal: optional "+" or "-", one or more digits,
// nothing else, in range.
std::optional<int64_t> parse_i64(std::string_view text);

void write_audit(db::Connection& conn, const std::optional<std::string>& actor, std::string_view action,
                 std::string_view entity, const std::optional<std::string>& entity_id,
                 const std::optional<std::string>& details);

}  // namespace ombrelin
