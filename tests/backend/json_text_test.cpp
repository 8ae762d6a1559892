// JSON written as text must read exactly as the same values dumped from a
// tree: the long lists are written one way and every other answer the other.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "core/json_text.hpp"

using namespace ombrelin;
using nlohmann::ordered_json;

namespace {

std::string written_text(const std::string& value) {
  JsonWriter out;
  out.text(value);
  return out.take().text;
}

std::string written_number(double value) {
  JsonWriter out;
  out.number(value);
  return out.take().text;
}

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

}  // namespace

TEST(JsonText, TextsReadAsATreeDumpsThem) {
  std::vector<std::string> cases = {
      "",
      "Ann Perera",
      "2024-05-01T03:00:00Z",
      "say \"hi\"",
      "C:\\gym\\backup",
      "tab\there, line\nbreak, return\r, feed\f, back\b",
      bytes({0x7F}),
      "Zoë, 名前, 😀",
      // Broken UTF-8: a lone continuation byte, a lead byte cut short in the
      // middle and at the end, overlong forms, a surrogate, past U+10FFFF,
      // bytes that never start a character.
      bytes({'a', 0x80, 'b'}),
      bytes({'a', 0xC3, '(', 'b'}),
      bytes({'x', 0xE2, 0x82}),
      bytes({0xC0, 0xAF}),
      bytes({0xE0, 0x80, 0xAF}),
      bytes({0xF0, 0x80, 0x80, 0xAF}),
      bytes({0xED, 0xA0, 0x80}),
      bytes({0xF4, 0x90, 0x80, 0x80}),
      bytes({0xF5, 0xFE, 0xFF}),
      bytes({0xE2, 0x82, 0xAC, 0xE2, 0x82}),
      // The last valid character of each length.
      bytes({0xDF, 0xBF}),
      bytes({0xEF, 0xBF, 0xBF}),
      bytes({0xF4, 0x8F, 0xBF, 0xBF}),
  };
  for (int c = 0; c < 0x20; ++c) cases.push_back(std::string("<") + static_cast<char>(c) + ">");
  // Texts are checked several bytes at a time: a special byte at every place
  // of two such groups, and in the bytes left after them.
  for (const char special : {'"', '\\', '\n', '\x01', '\x1f', '\x7f', ' ', '~'}) {
    for (std::size_t at = 0; at < 19; ++at) {
      std::string value(19, 'k');
      value[at] = special;
      cases.push_back(value);
    }
  }
  for (std::size_t at = 0; at < 17; ++at) {
    std::string value(17, 'k');
    value.replace(at, 1, "é");
    cases.push_back(value);
  }
  for (const auto& value : cases) {
    EXPECT_EQ(written_text(value), ordered_json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        << ordered_json(value).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  }
}

TEST(JsonText, AnyBytesReadAsATreeDumpsThem) {
  // Bytes drawn mostly from the ones that matter: quotes, escapes, controls
  // and the pieces of UTF-8 sequences, right or wrong.
  const std::string alphabet = bytes({'a', 'Z', ' ', '"', '\\', '\n', 0x01, 0x1F, 0x7F, 0x80, 0xBF, 0xC2, 0xC3, 0xDF,
                                      0xE0, 0xE2, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xA0, 0x8F, 0x90});
  std::mt19937 random(20261214);
  std::uniform_int_distribution<std::size_t> length(0, 40);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (int i = 0; i < 5000; ++i) {
    std::string value(length(random), ' ');
    for (auto& c : value) c = alphabet[pick(random)];
    ASSERT_EQ(written_text(value), ordered_json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        << ordered_json(value).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  }
}

TEST(JsonText, NumbersReadAsATreeDumpsThem) {
  for (const double value : {0.0, -0.0, 40.0, 2500.0, 12.5, 0.1, -3.75, 1e-7, 1e21, 1234567.891, 9007199254740993.0,
                             std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(written_number(value), ordered_json(value).dump()) << value;
  }
}

TEST(JsonText, ListsOfObjectsReadAsATreeDumpsThem) {
  JsonWriter out(8);  // less room than the text needs: it grows
  out.begin_array();
  out.begin_object();
  out.key("id");
  out.text("a1");
  out.key("userName");
  out.opt_text(std::nullopt);
  out.key("amount");
  out.number(12.5);
  out.key("notes");
  out.opt_text(std::string_view("paid \"late\""));
  out.end_object();
  out.begin_object();
  out.end_object();
  out.begin_object();
  out.key("nested");
  out.begin_array();
  out.end_array();
  out.key("after");
  out.null();
  out.end_object();
  out.end_array();

  ordered_json tree = ordered_json::array();
  ordered_json first = ordered_json::object();
  first["id"] = "a1";
  first["userName"] = nullptr;
  first["amount"] = 12.5;
  first["notes"] = "paid \"late\"";
  tree.push_back(first);
  tree.push_back(ordered_json::object());
  ordered_json third = ordered_json::object();
  third["nested"] = ordered_json::array();
  third["after"] = nullptr;
  tree.push_back(third);
  EXPECT_EQ(out.take().text, dump_result(tree));

  JsonWriter empty;
  empty.begin_array();
  empty.end_array();
  EXPECT_EQ(empty.take().text, "[]");
}
