#pragma once
// Long lists of texts written as JSON by the program, each row's texts read
// in place and escaped by Boost.JSON straight into the answer. SQLite's
// json_object cost several times the statement it wrote for; building the
// rows as the answers' usual objects and dumping them cost as much again,
// and a Boost.JSON value tree in an arena still nearly doubled it.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "db/sql.hpp"

namespace ombrelin::db {

// One key of a row's object, from the column at the same position.
struct JsonTextField {
  std::string_view key;
  bool optional = false;  // NULL is written as null; else NULL fails as db::text does
};

// Steps `rows` and writes each as an object of `fields` (column i under
// field i; at least one), all in one array: the text the rows' objects would dump to.
// None when a stored text is not well-formed UTF-8 (copied as it is), so
// the caller builds the answer itself and replaces those bytes. A column of
// another type than text fails with db::text's error.
std::optional<std::string> json_rows_text(Statement& rows, std::span<const JsonTextField> fields);

}  // namespace ombrelin::db
