#include "db/json_rows_text.hpp"

#include <vector>

#include "core/unicode.hpp"

namespace ombrelin::db {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + plain_from, i - plain_from);
    plain_from = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text.data() + plain_from, text.size() - plain_from);
  out += '"';
}

std::optional<std::string> json_rows_text(Statement& rows, std::span<const JsonTextField> fields,
                                          std::size_t typical_rows, std::size_t typical_row_bytes) {
  // Each field's key with what stands before it: `{"id":`, `,"name":`.
  std::vector<std::string> keys;
  keys.reserve(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    keys.push_back((i == 0 ? "{\"" : ",\"") + std::string(fields[i].key) + "\":");
  }
  std::string out;
  out.reserve(typical_rows * typical_row_bytes);
  out += '[';
  while (rows.executeStep()) {
    if (out.size() > 1) out += ',';
    for (std::size_t i = 0; i < fields.size(); ++i) {
      out += keys[i];
      const int column = static_cast<int>(i);
      if (fields[i].optional) {
        if (const auto text = opt_text_view(rows, column)) {
          append_json_string(out, *text);
        } else {
          out += "null";
        }
      } else {
        append_json_string(out, text_view(rows, column));
      }
    }
    out += '}';
  }
  out += ']';
  if (!unicode::is_well_formed(out)) return std::nullopt;
  return out;
}

}  // namespace ombrelin::db
