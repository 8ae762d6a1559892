#include "core/text.hpp"

#include "core/unicode.hpp"

namespace ombrelin {

std::string trim_text(std::string_view text) { return unicode::trim(text); }

std::optional<std::string> clean_optional_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string trimmed = trim_text(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace ombrelin
