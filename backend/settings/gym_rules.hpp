#pragma once
// The rules the gym's own record keeps, shared by first-run setup, the
// settings page and the restore of a backup.

#include <string>
#include <string_view>

namespace ombrelin::settings {

// A trimmed gym name of at least 2 bytes (one letter of a multi-byte script
// is enough) within its limit; else Msg.
void check_gym_name(std::string_view name);

// The currency code as stored: trimmed and upper-cased, 3 bytes, no control
// characters; else Msg "Enter a 3-letter currency code such as LKR.".
std::string checked_currency(std::string_view typed);

}  // namespace ombrelin::settings
