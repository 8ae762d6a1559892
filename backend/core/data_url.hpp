#pragma once
// Pictures the pages send as data URLs: member photos and the receipt logo.

#include <array>
#include <string_view>

namespace ombrelin {

// A base64 data URL of a JPEG, PNG or WebP picture.
inline bool is_image_data_url(std::string_view text) {
  constexpr std::array<std::string_view, 3> kPrefixes = {"data:image/jpeg;base64,", "data:image/png;base64,",
                                                         "data:image/webp;base64,"};
  for (auto prefix : kPrefixes) {
    if (text.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace ombrelin
