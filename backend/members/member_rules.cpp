/*
 * Checks a member's record against its rules and looks up phone numbers among members. Each check
 * throws AppError::msg with the form's text for the first rule broken and returns nothing
 * otherwise; the phone lookups only read through the connection they are given.
 * save_member_command calls check_member_fields with texts already trimmed and emptied to none,
 * and the photo command calls check_member_photo before taking the database lock.
 */
#include "members/member_rules.hpp"

#include "core/clock.hpp"
#include "core/data_url.hpp"
#include "core/error.hpp"
#include "core/text_limits.hpp"
#include "members/member_input.hpp"

namespace ombrelin::members {
namespace {

// Dates are compared as text elsewhere, so only the canonical form is kept.
void check_date(const std::optional<std::string>& date, std::string_view message) {
  // An absent date passes; a present one must parse through parse_date, so a text that does not
  // parse is refused with the caller's message.
  if (date && !parse_date(*date)) throw AppError::msg(std::string(message));
}

}  // namespace

// Order sets which message wins: every length and control-character limit runs first, then the
// name minimum, then the two dates. The minimum counts bytes of the text as passed, so a name
// trimmed to "A" fails and "Al" passes. The gender shares the phone's limit.
void check_member_fields(const MemberFields& member) {
  limit_text(member.full_name, kNameLimit, "the member's name");
  limit_text(member.email, kEmailLimit, "the e-mail address");
  limit_text(member.phone, kPhoneLimit, "the phone number");
  limit_text(member.gender, kPhoneLimit, "the gender");
  limit_text(member.address, kAddressLimit, "the address");
  limit_text(member.emergency_contact, kAddressLimit, "the emergency contact");
  limit_multiline_text(member.notes, kNotesLimit, "the notes");
  if (member.full_name.size() < 2) throw AppError::msg("Enter the member's full name.");
  check_date(member.date_of_birth, "Enter the date of birth as YYYY-MM-DD.");
  check_date(member.joined_at, "Enter the join date as YYYY-MM-DD.");
}

// The kind is checked before the size, and the size counts the whole data URL text, prefix
// included, against kMaxPhotoBytes.
void check_member_photo(std::string_view photo) {
  if (!is_image_data_url(photo)) throw AppError::msg("Choose a JPEG, PNG or WebP photo.");
  if (photo.size() > kMaxPhotoBytes) throw AppError::msg("That photo is too large. Choose a smaller one.");
}

// With no exclude_id, COALESCE turns it into an empty text, so no stored id is excluded. The query
// has no ORDER BY: with several holders, any one of their names may come back.
std::optional<std::string> phone_holder(db::Connection& conn, std::string_view phone,
                                        const std::optional<std::string>& exclude_id) {
  auto holder = db::query_optional_row(conn, "SELECT full_name FROM members WHERE phone = ?1 AND id != COALESCE(?2, '')",
                                       phone, exclude_id);
  if (!holder) return std::nullopt;
  return db::text(*holder, 0);
}

// GROUP BY leaves out members without a phone, so only a number stored on two or more rows counts.
bool has_shared_phone(db::Connection& conn) {
  return db::scalar_integer(conn,
                            "SELECT EXISTS(SELECT 1 FROM members WHERE phone IS NOT NULL GROUP BY phone "
                            "HAVING COUNT(*) > 1)") != 0;
}

}  // namespace ombrelin::members
