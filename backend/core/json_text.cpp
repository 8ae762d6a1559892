#include "core/json_text.hpp"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace ombrelin {
namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates,
// nothing past U+10FFFF.
bool well_formed_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the allowed second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (s.size() - i < length) return false;
    const auto second = static_cast<unsigned char>(s[i + 1]);
    if (second < low || second > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if (!continuation(static_cast<unsigned char>(s[i + k]))) return false;
    }
    i += length;
  }
  return true;
}

constexpr uint64_t kOnes = ~uint64_t{0} / 255;  // 0x0101...01
constexpr uint64_t kHighs = kOnes * 0x80;

// Whether any byte of `word` is zero; exact, not only a hint.
constexpr bool any_zero_byte(uint64_t word) { return ((word - kOnes) & ~word & kHighs) != 0; }

// No control character, no byte past ASCII, no quote and no backslash.
bool plain_ascii(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, s.data() + i, 8);
    // A byte past ASCII has its high bit; with none, a byte below 0x20 is
    // one that subtracting 0x20 makes borrow into its high bit.
    if ((word & kHighs) != 0 || ((word - kOnes * 0x20) & kHighs) != 0) return false;
    if (any_zero_byte(word ^ (kOnes * '"')) || any_zero_byte(word ^ (kOnes * '\\'))) return false;
  }
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

}  // namespace

JsonWriter::JsonWriter(std::size_t expected_bytes) { out_.resize(std::max<std::size_t>(expected_bytes, 64)); }

void JsonWriter::grow(std::size_t bytes) { out_.resize(std::max(out_.size() * 2, used_ + bytes)); }

JsonText JsonWriter::take() {
  out_.resize(used_);
  // A short list keeps no room made for a long one.
  if (out_.capacity() > 2 * used_ + 4096) out_.shrink_to_fit();
  used_ = 0;
  after_value_ = false;
  return JsonText{std::move(out_)};
}

void JsonWriter::begin_array() {
  before_value();
  put('[');
  after_value_ = false;
}

void JsonWriter::end_array() {
  put(']');
  after_value_ = true;
}

void JsonWriter::begin_object() {
  before_value();
  put('{');
  after_value_ = false;
}

void JsonWriter::end_object() {
  put('}');
  after_value_ = true;
}

void JsonWriter::key(std::string_view name) {
  char* at = room(name.size() + 4);
  if (after_value_) *at++ = ',';
  *at++ = '"';
  std::memcpy(at, name.data(), name.size());
  at += name.size();
  *at++ = '"';
  *at++ = ':';
  used_ = static_cast<std::size_t>(at - out_.data());
  after_value_ = false;
}

void JsonWriter::text(std::string_view value) {
  before_value();
  after_value_ = true;
  // Most texts are printable ASCII with no quote or backslash: checked
  // eight bytes at a time and copied whole.
  if (plain_ascii(value)) {
    char* at = room(value.size() + 2);
    *at++ = '"';
    std::memcpy(at, value.data(), value.size());
    at[value.size()] = '"';
    used_ += value.size() + 2;
    return;
  }
  escaped_text(value);
}

void JsonWriter::escaped_text(std::string_view value) {
  if (!well_formed_utf8(value)) {
    // Broken UTF-8 (a value stored from outside): the library's own
    // replacement, so the answer reads as a tree's dump would.
    put(nlohmann::json(std::string(value)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  put('"');
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': put("\\\""); break;
      case '\\': put("\\\\"); break;
      case '\b': put("\\b"); break;
      case '\t': put("\\t"); break;
      case '\n': put("\\n"); break;
      case '\f': put("\\f"); break;
      case '\r': put("\\r"); break;
      default:
        if (c < 0x20) {
          const char code[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          put(std::string_view(code, sizeof code));
        } else {
          put(ch);
        }
    }
  }
  put('"');
}

void JsonWriter::opt_text(const std::optional<std::string_view>& value) {
  if (value) {
    text(*value);
  } else {
    null();
  }
}

void JsonWriter::null() {
  before_value();
  after_value_ = true;
  put("null");
}

void JsonWriter::number(double value) {
  before_value();
  after_value_ = true;
  // The library's own shortest form ("12.5", "40.0"), as a tree would dump it.
  put(nlohmann::json(value).dump());
}

}  // namespace ombrelin
