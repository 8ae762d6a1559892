/*
 * Each check throws AppError::msg with a sentence naming `what`. The length is checked first,
 * counted in scalar values of the trimmed text, then the trimmed text is checked for control
 * characters. The multi-line variants let line breaks and tabs through, and the optional overloads
 * check nothing for none.
 */
#include "core/text_limits.hpp"

#include "core/error.hpp"
#include "core/unicode.hpp"

namespace ombrelin {
namespace {

void refuse_controls(std::string_view text, std::string_view what, bool multi_line) {
  const std::string trimmed = unicode::trim(text);
  // Trimmed text made only of format characters and inner spaces shows as blank, so it gets the
  // same refusal.
  if (unicode::has_control_characters(trimmed, multi_line) || unicode::is_only_invisible(trimmed)) {
    throw AppError::msg("Remove the control characters from " + std::string(what) + ".");
  }
}

}  // namespace

void limit_length(std::string_view text, std::size_t limit, std::string_view what) {
  // Cheap for what every form sends; only a text with more bytes than the
  // limit allows characters needs counting.
  if (text.size() <= limit) return;
  // Only texts with more bytes than the limit reach this count. For example, with limit 200, a
  // text of 300 bytes made of two-byte letters is 150 characters and passes.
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
