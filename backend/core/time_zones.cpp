#include "core/time_zones.hpp"

#include <unicode/strenum.h>
#include <unicode/timezone.h>

#include <memory>
#include <set>
#include <string>

#include "core/error.hpp"
#include "core/unicode.hpp"

namespace ombrelin {
namespace {

// Every zone name ICU knows (aliases such as "US/Eastern" included), read
// once. A name is known only when it is one of these exactly: ICU's own
// lookup reads a name only up to a NUL, so "Asia/Colombo" followed by a NUL
// and anything else would pass it.
const std::set<std::string, std::less<>>& zone_names() {
  static const std::set<std::string, std::less<>> names = [] {
    std::set<std::string, std::less<>> all;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::StringEnumeration> zones(
        icu::TimeZone::createTimeZoneIDEnumeration(UCAL_ZONE_TYPE_ANY, nullptr, nullptr, status));
    if (U_FAILURE(status) || !zones) return all;
    int32_t length = 0;
    while (const char* name = zones->next(&length, status)) {
      if (U_FAILURE(status)) break;
      all.emplace(name, static_cast<std::size_t>(length));
    }
    return all;
  }();
  return names;
}

}  // namespace

void require_known_time_zone(std::string_view zone) {
  const auto trimmed = unicode::trim(zone);
  // A blank zone is kept as empty text, as the gym's settings always allowed.
  if (trimmed.empty()) return;
  if (!zone_names().contains(trimmed)) throw AppError::msg("Choose a time zone from the list.");
}

}  // namespace ombrelin
