#pragma once
// Reading the text of a terminal's request: the body as UTF-8, the query as
// a form, and the terminal's serial number.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/http_types.hpp"

namespace ombrelin::gateway {

// The bytes as UTF-8, each invalid sequence (its maximal part) replaced by
// U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// "a=1&b=x+y&c=%41": '+' is a space, %XX a byte, a stray '%' stays as it is;
// a pair without '=' has the empty value; empty pairs are skipped. Never
// fails.
QueryMap decode_query(std::string_view query);

// The longest serial a terminal is registered, or its punches kept, under.
inline constexpr std::size_t kMaxSerialLength = 64;

// The serial from "SN", else "sn", trimmed; absent when blank or longer than
// kMaxSerialLength bytes. A present "SN" decides even when unusable.
std::optional<std::string> serial_from_query(const QueryMap& query);

// A serial as terminals print it: ASCII letters, digits, '-', '_' and '.'.
// Anything else (a NUL, a zero-width space) would make a look-alike of a
// real terminal's serial.
bool is_well_formed_serial(std::string_view serial);

// Whether an upload's "table" is ATTLOG, in any letter case: the one table
// whose lines are stored.
bool is_attlog_table(const QueryMap& query);

}  // namespace ombrelin::gateway
