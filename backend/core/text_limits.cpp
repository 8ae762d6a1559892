#include "core/text_limits.hpp"

#include "core/error.hpp"
#include "core/unicode.hpp"

namespace ombrelin {

void limit_text(std::string_view text, std::size_t limit, std::string_view what) {
  // Cheap for what every form sends; only a text with more bytes than the
  // limit allows characters needs counting.
  if (text.size() <= limit) return;
  if (unicode::scalar_count(unicode::trim(text)) <= limit) return;
  throw AppError::msg("Keep " + std::string(what) + " to " + std::to_string(limit) + " characters.");
}

void limit_text(const std::optional<std::string>& text, std::size_t limit, std::string_view what) {
  if (text) limit_text(std::string_view(*text), limit, what);
}

}  // namespace ombrelin
