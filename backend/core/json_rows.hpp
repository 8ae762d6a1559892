#pragma once
// Building answers of thousands of rows: the array and each row's object get
// their room once, and fields go straight onto the ordered object's
// container, in answer order, since operator[] would first search the keys
// already there.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

namespace ombrelin {

using JsonFields = nlohmann::ordered_json::object_t;

// An empty array with room for `rows` elements.
inline nlohmann::ordered_json array_with_room(std::size_t rows) {
  auto out = nlohmann::ordered_json::array();
  out.get_ref<nlohmann::ordered_json::array_t&>().reserve(rows);
  return out;
}

// Appends an empty object with room for `count` fields to `rows`, and
// returns its fields for emplace_back(key, value); every key a row holds
// once.
inline JsonFields& append_row(nlohmann::ordered_json& rows, std::size_t count) {
  auto& fields = rows.emplace_back(nlohmann::ordered_json::object()).get_ref<JsonFields&>();
  fields.reserve(count);
  return fields;
}

inline nlohmann::ordered_json text_or_null(std::optional<std::string>&& value) {
  if (!value) return nullptr;
  return std::move(*value);
}

}  // namespace ombrelin
