#pragma once
// Staff accounts: the one routine that creates them (used by the staff screen
// and by first-run setup) and the checks that account editing shares.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "db/database.hpp"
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

// Hashes of a password and a PIN, made before the database lock is taken so
// that the hashing never holds up the database. A secret that breaks its
// rule gets none; the rule's own check reports it in its turn.
struct SecretHashes {
  std::optional<std::string> password;
  std::optional<std::string> pin;
};
SecretHashes hash_new_secrets(const std::optional<std::string>& password, const std::optional<std::string>& pin);

// The PIN hashes of other accounts already compared with a new PIN, with
// the database free; pin_in_use then compares only hashes added since.
struct PinScreen {
  std::set<std::pair<std::string, std::string>> compared;  // (id, pin_hash)
  std::optional<std::pair<std::string, std::string>> match;
};
// Reads the PIN hashes through a read connection and compares them, never
// on the writer's thread. Nothing to compare for a missing or malformed PIN.
PinScreen screen_pin(db::DbHandle& db, const std::optional<std::string>& pin,
                     const std::optional<std::string>& exclude_id);

// Checks every rule, inserts the account with the given hashes and its
// CREATE audit row; answers the new id. The caller holds the database lock.
std::string create_staff_user(db::Connection& conn, const NewStaffAccount& account, const SecretHashes& hashes,
                              const std::optional<std::string>& actor_id, const PinScreen& screened = {});

// The normalised e-mail when it has a valid shape and no other account
// (other than `exclude_id`) uses it.
std::string validate_staff_email(db::Connection& conn, const std::optional<std::string>& email,
                                 const std::optional<std::string>& exclude_id);
// The normalised e-mail when it is within its limit and has a valid shape.
std::string checked_staff_email(const std::optional<std::string>& email);
// Whether two accounts share an e-mail address as sign-in compares them.
bool has_shared_staff_email(db::Connection& conn);
// A trimmed staff name of at least 2 bytes within its limit; else Msg.
void check_staff_name(std::string_view name);
// The username as stored: trimmed, lower case, at least 3 of letters,
// digits, dot, dash and underscore; else Msg.
std::string checked_username(std::string_view typed);
// Passwords and PINs longer than kSecretLimit characters are never hashed.
bool is_over_secret_limit(std::string_view secret);
void validate_password(std::string_view password);
// Whether validate_password lets `password` through: a password the program
// could have stored.
bool is_acceptable_password(std::string_view password);
// The PIN as typed, before it is trimmed.
void limit_pin(const std::optional<std::string>& pin);
void validate_pin(std::string_view pin);
// Whether another account's PIN hash matches `pin`: the screen's match if
// that account still has that hash, or a match among the hashes the screen
// did not compare.
bool pin_in_use(db::Connection& conn, std::string_view pin, const std::optional<std::string>& exclude_id,
                const PinScreen& screened = {});
bool username_taken(db::Connection& conn, std::string_view username);

}  // namespace ombrelin::users
