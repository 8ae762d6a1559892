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

// The stored value plus one when it reads as a signed 64-bit integer, else
// `start`; stored before it is returned, in the same write transaction as
// the read, so two connections never draw the same value. A stored maximum
// fails the call (nothing is written) rather than wrapping around.
int64_t next_sequence(db::Connection& conn, std::string_view key, int64_t start);

// A strict signed 64-bit decimal: optional "+" or "-", one or more digits,
// nothing else, in range.
std::optional<int64_t> parse_i64(std::string_view text);

void write_audit(db::Connection& conn, const std::optional<std::string>& actor, std::string_view action,
                 std::string_view entity, const std::optional<std::string>& entity_id,
                 const std::optional<std::string>& details);

}  // namespace ombrelin
