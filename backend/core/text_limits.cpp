#include "core/text_limits.hpp"

#include "core/error.hpp"
#include "core/unicode.hpp"

namespace ombrelin {
namespace {

void refuse_controls(std::string_view text, std::string_view what, bool multi_line) {
  if (has_control_characters(unicode::trim(text), multi_line)) {
    throw AppError::msg("Remove the control characters from " + std::string(what) + ".");
  }
}

}  // namespace

bool has_control_characters(std::string_view text, bool multi_line) {
  // Every character looked for has a fixed UTF-8 form, so the bytes tell.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) {
      if (multi_line && (byte == '\n' || byte == '\r' || byte == '\t')) continue;
      return true;
    }
    if (i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) return true;  // U+0080-U+009F
    }
    if (byte == 0xe2 && i + 2 < text.size()) {
      const auto second = static_cast<unsigned char>(text[i + 1]);
      const auto third = static_cast<unsigned char>(text[i + 2]);
      if (second == 0x80 && third >= 0xaa && third <= 0xae) return true;  // U+202A-U+202E
      if (second == 0x81 && third >= 0xa6 && third <= 0xa9) return true;  // U+2066-U+2069
    }
  }
  return false;
}

void limit_length(std::string_view text, std::size_t limit, std::string_view what) {
  // Cheap for what every form sends; only a text with more bytes than the
  // limit allows characters needs counting.
  if (text.size() <= limit) return;
  if (unicode::scalar_count(unicode::trim(text)) <= limit) return;
  throw AppError::msg("Keep " + std::string(what) + " to " + std::to_string(limit) + " characters.");
}

void limit_text(std::string_view text, std::size_t limit, std::string_view what) {
  limit_length(text, limit, what);
  refuse_controls(text, what, false);
}

void limit_text(const std::optional<std::string>& text, std::size_t limit, std::string_view what) {
  if (text) limit_text(std::string_view(*text), limit, what);
}

void limit_multiline_text(std::string_view text, std::size_t limit, std::string_view what) {
  limit_length(text, limit, what);
  refuse_controls(text, what, true);
}

void limit_multiline_text(const std::optional<std::string>& text, std::size_t limit, std::string_view what) {
  if (text) limit_multiline_text(std::string_view(*text), limit, what);
}

}  // namespace ombrelin
