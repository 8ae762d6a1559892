#pragma once
// Long lists written as JSON by SQLite: each row's object comes from the
// statement (json_object), and the answer is those objects joined into one
// array. Building and dumping thousands of objects in the program cost as
// much as the statements themselves.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "db/sql.hpp"

namespace ombrelin::db {

// Steps `rows` and joins column `column` of each row kept (every row when
// `keep` is empty) into a JSON array. None when a stored text in them is not
// well-formed UTF-8 (SQLite passes such bytes through), so the caller builds
// the answer itself and replaces them. Throws SQLite::Exception on a value
// JSON cannot hold (a blob).
std::optional<std::string> json_array_text(Statement& rows, int column, std::size_t typical_rows,
                                           std::size_t typical_row_bytes,
                                           const std::function<bool(const Statement&)>& keep = {});

}  // namespace ombrelin::db
