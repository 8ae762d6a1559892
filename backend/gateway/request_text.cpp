/*
 * Turns the raw text of a terminal's request into usable values. decode_query splits the query on
 * '&' and '='. percent_decode turns each part into bytes and passes them through utf8_lossy, so
 * every key and value is valid UTF-8. serial_from_query then picks the serial out of the decoded
 * map. is_well_formed_serial and is_attlog_table check the serial and the upload's table without
 * touching any shared state.
 */
#include "gateway/request_text.hpp"

#include "core/unicode.hpp"
#include "core/text.hpp"

namespace ombrelin::gateway {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool in(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  // Validation comes after decoding, so a %XX run that forms a broken byte sequence ends up as
  // kReplacement rather than as invalid UTF-8 in the map.
  return utf8_lossy(bytes);
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // Length and the allowed range of the second byte (Unicode table 3-7).
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (in(c, 0xC2, 0xDF)) {
      length = 2;
    } else if (c == 0xE0) {
      length = 3, low = 0xA0;
    } else if (in(c, 0xE1, 0xEC) || in(c, 0xEE, 0xEF)) {
      length = 3;
    } else if (c == 0xED) {
      length = 3, high = 0x9F;
    } else if (c == 0xF0) {
      length = 4, low = 0x90;
    } else if (in(c, 0xF1, 0xF3)) {
      length = 4;
    } else if (c == 0xF4) {
      length = 4, high = 0x8F;
    }
    // Bytes 0x80 to 0xC1 and 0xF5 to 0xFF start no sequence, so that one byte alone is replaced.
    if (length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t k = 1;
    for (; k < length && i + k < bytes.size(); ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      // Only the second byte has a narrowed range. For example, E0 80 fails at k == 1 because 0x80
      // is below 0xA0, so E0 is replaced alone.
      const bool fits = k == 1 ? in(next, low, high) : in(next, 0x80, 0xBF);
      if (!fits) break;
    }
    if (k == length) {
      out.append(bytes.substr(i, length));
    } else {
      out += kReplacement;
    }
    // Advancing by k rather than length leaves the byte that broke the sequence for the next
    // round, so each broken prefix becomes one replacement. A sequence cut off by the end of the
    // input also becomes one replacement.
    i += k;
  }
  return out;
}

QueryMap decode_query(std::string_view query) {
  QueryMap map;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    std::string key = percent_decode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1));
    // A repeated key keeps its last value: "a=1&a=2" gives a the value "2".
    map.insert_or_assign(std::move(key), std::move(value));
  }
  return map;
}

std::optional<std::string> serial_from_query(const QueryMap& query) {
  auto it = query.find("SN");
  // Lower-case "sn" is looked up only when "SN" is absent.
  if (it == query.end()) it = query.find("sn");
  if (it == query.end()) return std::nullopt;
  std::string serial = trim_text(it->second);
  if (serial.empty() || serial.size() > kMaxSerialLength) return std::nullopt;
  return serial;
}

bool is_well_formed_serial(std::string_view serial) {
  if (serial.empty()) return false;
  for (char c : serial) {
    if (!unicode::is_ascii_alnum(c) && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

bool is_attlog_table(const QueryMap& query) {
  auto it = query.find("table");
  // The value is upper-cased letter by letter in ASCII, so "attlog" and "AttLog" match, while a
  // value of any other length never does.
  if (it == query.end() || it->second.size() != 6) return false;
  constexpr std::string_view kAttlog = "ATTLOG";
  for (std::size_t i = 0; i < 6; ++i) {
    char c = it->second[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kAttlog[i]) return false;
  }
  return true;
}

}  // namespace ombrelin::gateway
