#pragma once
// The rules a member's record keeps, in one place: the member form, the photo
// and the restore of a backup all check through them.

#include <optional>
#include <string>
#include <string_view>

#include "db/sql.hpp"

namespace ombrelin::members {

// A member's texts as stored: trimmed, an empty text as none, the join date
// already filled in.
struct MemberFields {
  std::string_view full_name;
  const std::optional<std::string>& email;
  const std::optional<std::string>& phone;
  const std::optional<std::string>& gender;
  const std::optional<std::string>& date_of_birth;
  const std::optional<std::string>& address;
  const std::optional<std::string>& emergency_contact;
  const std::optional<std::string>& notes;
  const std::optional<std::string>& joined_at;  // none: today
};

// Throws the form's Msg for the first rule broken: the length limits and
// control characters, a name of at least 2 bytes, dates as YYYY-MM-DD.
void check_member_fields(const MemberFields& member);

// A JPEG, PNG or WebP data URL of at most kMaxPhotoBytes; else Msg.
void check_member_photo(std::string_view photo);

// The name of another member (not `exclude_id`) who uses `phone`.
std::optional<std::string> phone_holder(db::Connection& conn, std::string_view phone,
                                        const std::optional<std::string>& exclude_id);

// Whether any phone number is held by two members.
bool has_shared_phone(db::Connection& conn);

}  // namespace ombrelin::members
