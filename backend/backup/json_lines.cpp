/*
 * Formats query rows as JSON lines. The JsonRowFormat constructor runs once per statement: it
 * drops the columns left out, renders each key's JSON text ahead of time and sorts the fields by
 * name. append_line then writes each row's values in that order. Integers and printable ASCII text
 * are written directly. Other text and finite reals go through nlohmann with invalid UTF-8
 * replaced, blobs become base64 text, and NULL, infinity and NaN become null.
 */
#include "backup/json_lines.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/base64.hpp"

namespace ombrelin::backup {
namespace {

using nlohmann::json;

void append_dumped(const json& value, std::string& out) {
  // No indentation, no ASCII escaping, and invalid UTF-8 replaced instead of throwing.
  out += value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Text that JSON takes as it is: printable ASCII without quote or backslash.
bool needs_no_escape(std::string_view text) {
  // Empty text passes, so it is written as "".
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\'; });
}

void append_text(std::string_view text, std::string& out) {
  if (!needs_no_escape(text)) {
    append_dumped(json(text), out);
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

void append_value(const SQLite::Column& column, std::string& out) {
  switch (column.getType()) {
    case SQLITE_INTEGER: {
      // 24 characters hold any int64_t, whose longest form is 20 characters with its sign.
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, column.getInt64()).ptr;
      out.append(digits, end);
      return;
    }
    case SQLITE_FLOAT: {
      const double value = column.getDouble();
      if (std::isfinite(value)) {
        append_dumped(json(value), out);
      } else {
        out += "null";
      }
      return;
    }
    case SQLITE_TEXT: {
      // Read with its byte count, so any NUL bytes inside the text are kept.
      const auto* text = static_cast<const char*>(column.getBlob());
      append_text(std::string_view(text, static_cast<std::size_t>(column.getBytes())), out);
      return;
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const char*>(column.getBlob());
      // Base64 output is plain ASCII, so it takes the direct path in append_text.
      append_text(base64::encode(std::string_view(bytes, static_cast<std::size_t>(column.getBytes()))), out);
      return;
    }
    default: out += "null"; return;
  }
}

}  // namespace

JsonRowFormat::JsonRowFormat(const db::Statement& statement, std::span<const std::string_view> left_out) {
  for (int i = 0; i < statement.getColumnCount(); ++i) {
    std::string name = statement.getColumnName(i);
    // Columns are left out by exact name match.
    if (std::find(left_out.begin(), left_out.end(), name) != left_out.end()) continue;
    std::string key = json(name).dump(-1, ' ', false, json::error_handler_t::replace) + ":";
    // Key text example: column id becomes "id":. The stable sort below keeps duplicate names in
    // column order.
    fields_.push_back({i, std::move(name), std::move(key)});
  }
  // The order of nlohmann's object keys (std::map of std::string).
  std::stable_sort(fields_.begin(), fields_.end(), [](const Field& a, const Field& b) { return a.name < b.name; });
}

void JsonRowFormat::append_line(const db::Statement& row, std::string& out) const {
  out += '{';
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (i > 0) out += ',';
    // Fields are joined by commas with none trailing; with no fields the line is {}.
    out += fields_[i].key;
    append_value(row.getColumn(fields_[i].column), out);
  }
  out += "}\n";
}

}  // namespace ombrelin::backup
