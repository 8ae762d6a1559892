#pragma once
// Staff accounts: the one routine that creates them (used by the staff screen
// and by first-run setup) and the checks that account editing shares.

#include <optional>
#include <string>
#include <string_view>

#include "db/sql.hpp"

namespace ombrelin::users {

inline constexpr std::string_view kStaffRoles[] = {"OWNER", "MANAGER", "FRONT_DESK", "TRAINER"};

bool is_staff_role(std::string_view role);

// Trimmed of Unicode white space and in Unicode lower case: how staff e-mail
// addresses are stored, compared and typed at sign-in.
std::string normalize_email(std::string_view email);

struct NewStaffAccount {
  std::string full_name;
  std::string username;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::string role;
  std::optional<std::string> password;
  std::optional<std::string> pin;
};

// Checks every rule, hashes the secrets, inserts the account and its CREATE
// audit row; answers the new id. The caller holds the database lock.
std::string create_staff_user(db::Connection& conn, const NewStaffAccount& account,
                              const std::optional<std::string>& actor_id);

// The normalised e-mail when it has a valid shape and no other account
// (other than `exclude_id`) uses it.
std::string validate_staff_email(db::Connection& conn, const std::optional<std::string>& email,
                                 const std::optional<std::string>& exclude_id);
// Passwords and PINs longer than kSecretLimit characters are never hashed.
bool is_over_secret_limit(std::string_view secret);
void validate_password(std::string_view password);
// The PIN as typed, before it is trimmed.
void limit_pin(const std::optional<std::string>& pin);
void validate_pin(std::string_view pin);
// Whether another account's PIN hash matches `pin`.
bool pin_in_use(db::Connection& conn, std::string_view pin, const std::optional<std::string>& exclude_id);
bool username_taken(db::Connection& conn, std::string_view username);

}  // namespace ombrelin::users
