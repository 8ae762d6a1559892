#include "core/time_zones.hpp"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "core/error.hpp"
#include "core/unicode.hpp"

namespace ombrelin {
namespace {

// Longer than any zone name, so a huge text is never handed to ICU.
constexpr std::size_t kLongestZoneName = 64;

bool is_known_time_zone(std::string_view zone) {
  if (zone.size() > kLongestZoneName) return false;
  const icu::UnicodeString id = icu::UnicodeString::fromUTF8(icu::StringPiece(zone.data(), static_cast<int32_t>(zone.size())));
  icu::UnicodeString canonical;
  UBool system_zone = false;
  UErrorCode status = U_ZERO_ERROR;
  icu::TimeZone::getCanonicalID(id, canonical, system_zone, status);
  // Custom offsets ("GMT+05:30") are canonical too, but no zone of the list.
  return U_SUCCESS(status) && system_zone;
}

}  // namespace

void require_known_time_zone(std::string_view zone) {
  const auto trimmed = unicode::trim(zone);
  // A blank zone is kept as empty text, as the gym's settings always allowed.
  if (trimmed.empty()) return;
  if (!is_known_time_zone(trimmed)) throw AppError::msg("Choose a time zone from the list.");
}

}  // namespace ombrelin
