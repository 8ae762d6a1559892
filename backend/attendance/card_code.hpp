#pragma once
// Member card codes: "MRM-" and ten random upper-case hexadecimal digits,
// printed as the QR code on the member card.

#include <optional>
#include <string>
#include <string_view>

#include "db/sql.hpp"

namespace ombrelin::attendance {

// The stored card code that a scanned or typed text stands for: white
// space, hyphens and every other sign dropped, case ignored, "MRM" optional
// in front of exactly ten hexadecimal digits. None when it is no card.
std::optional<std::string> card_code_from_scan(std::string_view scanned);

// A fresh random code, not yet stored.
std::string random_card_code();

// Gives the member a new stored code, retrying when it clashes with another
// member's. "Member not found." for an unknown id.
std::string issue_card_code(db::Connection& conn, std::string_view member_id);

// The member's stored code, issued now when the member has none: on the
// writer, so that two callers who both found none show the same code.
std::string card_code_or_issue(db::Connection& writer, std::string_view member_id);

}  // namespace ombrelin::attendance
