#include "db/json_rows_text.hpp"

#include <algorithm>
#include <boost/json/serialize.hpp>
#include <boost/json/serializer.hpp>
#include <cstring>
#include <string>
#include <vector>

#include "core/unicode.hpp"

namespace ombrelin::db {
namespace {

// The answer written in place: its text grows by doubling (as Boost.JSON's
// own serialize does), and the serializer writes straight into it.
class AnswerText {
 public:
  AnswerText() { text_.resize(kFirstRoom); }

  void append(std::string_view piece) {
    make_room(piece.size());
    std::memcpy(text_.data() + length_, piece.data(), piece.size());
    length_ += piece.size();
  }

  // `value` as a JSON string, escaped by Boost.JSON (which copies bytes
  // that are not UTF-8 as they are).
  void append_string(std::string_view value) {
    writer_.reset(value);
    // Quotes, and most texts whole, in one read.
    make_room(value.size() + 2);
    while (true) {
      length_ += writer_.read(text_.data() + length_, text_.size() - length_).size();
      if (writer_.done()) return;
      grow(text_.size() + 1);
    }
  }

  std::string take() && {
    text_.resize(length_);
    return std::move(text_);
  }

 private:
  static constexpr std::size_t kFirstRoom = 4096;

  void make_room(std::size_t bytes) {
    if (text_.size() - length_ < bytes) grow(length_ + bytes);
  }
  void grow(std::size_t at_least) { text_.resize(std::max(text_.size() * 2, at_least)); }

  std::string text_;
  std::size_t length_ = 0;
  boost::json::serializer writer_;
};

// What comes before each field's value: `{"key":` for the first, `,"key":`
// for the others.
std::vector<std::string> field_openings(std::span<const JsonTextField> fields) {
  std::vector<std::string> openings;
  openings.reserve(fields.size());
  for (const auto& field : fields) {
    openings.push_back((openings.empty() ? "{" : ",") + boost::json::serialize(field.key) + ":");
  }
  return openings;
}

}  // namespace

std::optional<std::string> json_rows_text(Statement& rows, std::span<const JsonTextField> fields) {
  // Written straight into the answer, row by row: no value tree is built
  // and walked again.
  const std::vector<std::string> openings = field_openings(fields);
  AnswerText out;
  out.append("[");
  bool first_row = true;
  while (rows.executeStep()) {
    if (!std::exchange(first_row, false)) out.append(",");
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const int column = static_cast<int>(i);
      out.append(openings[i]);
      const auto text = fields[i].optional ? opt_text_view(rows, column) : text_view(rows, column);
      if (text) {
        out.append_string(*text);
      } else {
        out.append("null");
      }
    }
    out.append("}");
  }
  out.append("]");
  std::string text = std::move(out).take();
  if (!unicode::is_well_formed(text)) return std::nullopt;
  return text;
}

}  // namespace ombrelin::db
