#pragma once
// Text rules every module shares, decided once: white space is Unicode's
// White_Space property, a character is a Unicode scalar value, and case
// mapping is ICU's full, locale-independent mapping ("ß" upper-cases to
// "SS"), so the PC's language never changes what is stored or compared.

#include <cstddef>
#include <string>
#include <string_view>

namespace ombrelin::unicode {

// Removes Unicode white space at both ends. Malformed bytes are kept as they
// are and stop the trimming.
std::string trim(std::string_view text);

// Whether `text` is well-formed UTF-8 throughout.
bool is_well_formed(std::string_view text);

// The number of Unicode scalar values; a malformed sequence counts as one.
std::size_t scalar_count(std::string_view text);

// Full case mapping with the root locale. Malformed input bytes become U+FFFD.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// Whether `text` holds a control character (Unicode Cc), a direction
// embedding, override or isolate, a line or paragraph separator (U+2028,
// U+2029) or a byte order mark (U+FEFF); with `multi_line`, line feeds,
// carriage returns, tabs and the separators are allowed. Malformed bytes are
// none of these.
bool has_control_characters(std::string_view text, bool multi_line);

// Whether `text` is not empty and holds nothing but white space and
// invisible format characters (Unicode Cf, such as U+200D): it shows as
// blank. Joiners inside a word stay allowed; scripts such as Sinhala need
// them.
bool is_only_invisible(std::string_view text);

// 0-9, A-Z or a-z, whatever the PC's locale.
constexpr bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace ombrelin::unicode
