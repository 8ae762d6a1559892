#include "core/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace ombrelin::unicode {
namespace {

// The code point at `i` (advancing `i`), or a negative value for a malformed
// sequence.
UChar32 next_code_point(std::string_view text, int32_t& i) {
  UChar32 c = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  U8_NEXT(bytes, i, static_cast<int32_t>(text.size()), c);
  return c;
}

// ASCII answered here: trimming walks every character of a text, and most
// texts are ASCII.
bool is_space(UChar32 c) {
  if (c >= 0 && c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return c >= 0 && u_isUWhiteSpace(c);
}

void check_size(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 4)) {
    throw std::length_error("text too long for case mapping");
  }
}

// The embeddings, overrides and isolates, which reorder what follows them.
// The plain marks (LRM, RLM, ALM) stay: names in two scripts need them.
bool is_direction_control(UChar32 c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

// Breaks a line as a line feed does.
bool is_line_separator(UChar32 c) { return c == 0x2028 || c == 0x2029; }

// The byte order mark: nothing a person types; it hides at the start of a
// pasted text and splits words for no reason elsewhere.
constexpr UChar32 kByteOrderMark = 0xFEFF;

std::u16string to_utf16(std::string_view text) {
  check_size(text);
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                       &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
  std::u16string out(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), length, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                       nullptr, &status);
  if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
  return out;
}

std::string to_utf8(const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
  std::string out(static_cast<std::size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), length, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
  return out;
}

using CaseMapper = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

std::string map_case(std::string_view text, CaseMapper mapper) {
  const std::u16string source = to_utf16(text);
  // Full mappings can grow the text (one "ß" becomes "SS"); ask ICU for the
  // exact size first.
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = mapper(nullptr, 0, source.data(), static_cast<int32_t>(source.size()), "", &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
  std::u16string mapped(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  mapper(mapped.data(), length, source.data(), static_cast<int32_t>(source.size()), "", &status);
  if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
  return to_utf8(mapped);
}

}  // namespace

std::string trim(std::string_view text) {
  check_size(text);
  const auto size = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < size) {
    int32_t next = begin;
    if (!is_space(next_code_point(text, next))) break;
    begin = next;
  }
  int32_t end = begin;
  int32_t i = begin;
  while (i < size) {
    if (!is_space(next_code_point(text, i))) end = i;
  }
  return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

bool is_well_formed(std::string_view text) {
  const auto length = static_cast<int32_t>(text.size());
  constexpr uint64_t kHighBits = 0x8080808080808080ULL;
  // Whole answers of hundreds of kilobytes are checked: four words at a
  // time while none has a high bit set.
  constexpr int32_t kBlock = 32;
  const auto is_ascii_block = [&](int32_t at) {
    uint64_t words[kBlock / 8];
    std::memcpy(words, text.data() + at, sizeof words);
    return ((words[0] | words[1] | words[2] | words[3]) & kHighBits) == 0;
  };
  for (int32_t i = 0; i < length;) {
    if (i + kBlock <= length && is_ascii_block(i)) {
      i += kBlock;
      continue;
    }
    // Most of what is checked is ASCII: eight bytes at a time while none
    // has its high bit set, without decoding.
    uint64_t word = 0;
    if (i + 8 <= length && (std::memcpy(&word, text.data() + i, 8), (word & kHighBits) == 0)) {
      i += 8;
      continue;
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    if (next_code_point(text, i) < 0) return false;
  }
  return true;
}

std::size_t scalar_count(std::string_view text) {
  check_size(text);
  std::size_t count = 0;
  int32_t i = 0;
  while (i < static_cast<int32_t>(text.size())) {
    next_code_point(text, i);
    ++count;
  }
  return count;
}

bool has_control_characters(std::string_view text, bool multi_line) {
  check_size(text);
  int32_t i = 0;
  while (i < static_cast<int32_t>(text.size())) {
    const UChar32 c = next_code_point(text, i);
    if (c < 0) continue;
    if (multi_line && (c == '\n' || c == '\r' || c == '\t' || is_line_separator(c))) continue;
    if (u_charType(c) == U_CONTROL_CHAR || is_direction_control(c) || is_line_separator(c) || c == kByteOrderMark) {
      return true;
    }
  }
  return false;
}

bool is_only_invisible(std::string_view text) {
  check_size(text);
  int32_t i = 0;
  while (i < static_cast<int32_t>(text.size())) {
    const UChar32 c = next_code_point(text, i);
    if (c < 0 || !(is_space(c) || u_charType(c) == U_FORMAT_CHAR)) return false;
  }
  return !text.empty();
}

std::string to_lower(std::string_view text) { return map_case(text, &u_strToLower); }

std::string to_upper(std::string_view text) { return map_case(text, &u_strToUpper); }

}  // namespace ombrelin::unicode
