/*
 * Copies each kept row's JSON object column into one array text, and refuses the whole text when
 * its bytes are not well-formed UTF-8.
 */
#include "db/json_array_text.hpp"

#include "core/unicode.hpp"

namespace ombrelin::db {

std::optional<std::string> json_array_text(Statement& rows, int column, std::size_t typical_rows,
                                           std::size_t typical_row_bytes,
                                           const std::function<bool(const Statement&)>& keep) {
  std::string out;
  out.reserve(typical_rows * typical_row_bytes);
  out += '[';
  while (rows.executeStep()) {
    if (keep && !keep(rows)) continue;
    // More than the "[" alone means an object is already in, so a comma goes first.
    if (out.size() > 1) out += ',';
    const auto object = rows.getColumn(column);
    out.append(static_cast<const char*>(object.getBlob()), static_cast<std::size_t>(object.getBytes()));
  }
  out += ']';
  if (!unicode::is_well_formed(out)) return std::nullopt;
  return out;
}

}  // namespace ombrelin::db
