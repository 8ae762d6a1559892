#pragma once
// Time zones are the names of ICU's zone database ("Asia/Colombo"), which is
// what the interface lists; nothing else is a time zone the gym can have.

#include <string_view>

namespace ombrelin {

// Throws Msg "Choose a time zone from the list." unless `zone`, trimmed, is
// empty (kept as no zone) or a known zone name.
void require_known_time_zone(std::string_view zone);

}  // namespace ombrelin
