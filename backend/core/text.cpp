/*
 * Thin helpers over unicode::trim for form texts. clean_optional_text and is_clean_text agree: a
 * text is clean exactly when trimming leaves it unchanged and not empty.
 */
#include "core/text.hpp"

#include "core/unicode.hpp"

namespace ombrelin {

std::string trim_text(std::string_view text) { return unicode::trim(text); }

bool is_clean_text(std::string_view text) { return !text.empty() && trim_text(text) == text; }

std::optional<std::string> clean_optional_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string trimmed = trim_text(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::vector<std::string_view> split_text(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto at = text.find(separator, start);
    // An npos length takes the rest, so "a," yields "a" and then a final empty piece.
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

}  // namespace ombrelin
