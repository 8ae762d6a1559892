#include "db/json_rows_text.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "core/arena_json.hpp"
#include "core/unicode.hpp"

namespace ombrelin::db {

std::optional<std::string> json_rows_text(Statement& rows, std::span<const JsonTextField> fields,
                                          std::size_t typical_rows) {
  std::string out = arena_json::write([&](const boost::json::storage_ptr& arena) {
    boost::json::array list(arena);
    list.reserve(typical_rows);
    while (rows.executeStep()) {
      boost::json::object row(arena);
      row.reserve(fields.size());
      for (std::size_t i = 0; i < fields.size(); ++i) {
        const int column = static_cast<int>(i);
        if (!fields[i].optional) {
          row.emplace(fields[i].key, text_view(rows, column));
        } else if (const auto text = opt_text_view(rows, column)) {
          row.emplace(fields[i].key, *text);
        } else {
          row.emplace(fields[i].key, nullptr);
        }
      }
      list.emplace_back(std::move(row));
    }
    return boost::json::value(std::move(list));
  });
  if (!unicode::is_well_formed(out)) return std::nullopt;
  return out;
}

}  // namespace ombrelin::db
