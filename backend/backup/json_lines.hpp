#pragma once
// Table rows as JSON lines: one object per row with its keys in ascending
// byte order, byte for byte as nlohmann's compact dump writes such an object
// (invalid UTF-8 replaced). Plain values are written directly; anything that
// needs escaping or number formatting goes through the library.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql.hpp"

namespace ombrelin::backup {

class JsonRowFormat {
 public:
  // The columns of the statement, less those named in `left_out`.
  JsonRowFormat(const db::Statement& statement, std::span<const std::string_view> left_out);

  // Appends the statement's current row and a line feed.
  void append_line(const db::Statement& row, std::string& out) const;

 private:
  struct Field {
    int column;
    std::string name;
    std::string key;  // the name as JSON, and the colon
  };
  std::vector<Field> fields_;
};

}  // namespace ombrelin::backup
