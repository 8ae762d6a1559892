#pragma once
// JSON written straight as text, for the long lists: a tree of values built
// first and dumped after costs more than the query that reads the rows.
// The text is byte for byte what dumping the same values as a tree gives
// (no spaces, non-ASCII kept, invalid UTF-8 replaced).

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace ombrelin {

// An answer that its command wrote as JSON text.
struct JsonText {
  std::string text;
};

class JsonWriter {
 public:
  // `expected_bytes`: room made from the start, so a long list is not
  // copied as it grows.
  explicit JsonWriter(std::size_t expected_bytes = 0);

  void begin_array();
  void end_array();
  void begin_object();
  void end_object();
  // A key of the object being written: a plain ASCII name that needs no
  // escaping.
  void key(std::string_view name);
  void text(std::string_view value);
  // The text, or null when absent.
  void opt_text(const std::optional<std::string_view>& value);
  void null();
  void number(double value);

  JsonText take();

 private:
  // The buffer is the string itself, kept larger than what is written, so
  // each piece is one copy into room already there.
  char* room(std::size_t bytes) {
    if (out_.size() - used_ < bytes) grow(bytes);
    return out_.data() + used_;
  }
  void put(std::string_view piece) {
    std::memcpy(room(piece.size()), piece.data(), piece.size());
    used_ += piece.size();
  }
  void put(char c) {
    *room(1) = c;
    ++used_;
  }
  void grow(std::size_t bytes);
  void before_value() {
    if (after_value_) put(',');
  }
  void escaped_text(std::string_view value);

  std::string out_;
  std::size_t used_ = 0;
  bool after_value_ = false;  // the next value or key needs a comma
};

}  // namespace ombrelin
