#pragma once
// Text as the forms send it: trimmed, and empty as none.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin {

// Trimmed of Unicode white space; none when nothing is left.
std::optional<std::string> clean_optional_text(const std::optional<std::string>& text);
// Trims Unicode white space at both ends.
std::string trim_text(std::string_view text);
// Whether `text` is as clean_optional_text leaves a text: trimmed, not empty.
bool is_clean_text(std::string_view text);
// The pieces between every `separator`: "a,,b" -> "a", "", "b"; "" -> "".
std::vector<std::string_view> split_text(std::string_view text, char separator);

}  // namespace ombrelin
