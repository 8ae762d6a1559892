/*
 * Validates and normalises the fields of a staff account, then create_staff_user runs those checks
 * in a fixed order and inserts one users row and its audit row. The slow Argon2 work is split out.
 * hash_new_secrets hashes the password and PIN beforehand, and screen_pin verifies the PIN against
 * the other accounts' hashes through a read connection. create_staff_user and pin_in_use take
 * those results, so under the caller's connection only PIN hashes added or changed since the
 * screen are verified again. hash_new_secrets, screen_pin and create_staff_user all apply the same
 * PIN rules: the limit on the raw text, then clean_optional_text, then 4 to 8 digits. So a PIN
 * gets a hash exactly when it passes validation.
 */
#include "core/text_limits.hpp"
#include "users/accounts.hpp"

#include <algorithm>

#include "core/unicode.hpp"
#include "db/gym.hpp"
#include "core/ids.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "db/meta.hpp"
#include "users/secrets.hpp"

namespace ombrelin::users {
namespace {

// Compares char values against ASCII only, so digits from other scripts and any UTF-8 byte are
// refused.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_valid_pin(std::string_view pin) {
  // Because every byte must be an ASCII digit, the byte count equals the digit count. For example,
  // "0420" passes, while "123", "123456789" and " 1234" fail.
  return pin.size() >= 4 && pin.size() <= 8 && std::all_of(pin.begin(), pin.end(), is_ascii_digit);
}

bool is_username_char(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' || c == '-';
}

// An "@" with something before it, and after it at least one "." and no
// second "@".
bool has_email_shape(std::string_view email) {
  const std::size_t at = email.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view domain = email.substr(at + 1);
  return domain.find('.') != std::string_view::npos && domain.find('@') == std::string_view::npos;
}

}  // namespace

bool is_staff_role(std::string_view role) {
  // The match is exact and case-sensitive, so "owner" or " OWNER" is refused.
  return std::find(std::begin(kStaffRoles), std::end(kStaffRoles), role) != std::end(kStaffRoles);
}

std::string normalize_email(std::string_view email) { return unicode::to_lower(unicode::trim(email)); }

std::string checked_staff_email(const std::optional<std::string>& email) {
  // The limit applies to the text before trimming, so surrounding spaces count. An absent address
  // becomes the empty string and fails the shape check with the same message as a malformed one.
  limit_text(email, kEmailLimit, "the e-mail address");
  std::string normalized = normalize_email(email.value_or(""));
  if (!has_email_shape(normalized)) throw AppError::msg("Enter a valid sign-in email address.");
  return normalized;
}

// NULL addresses are left out of the grouping. The answer is true as soon as any normalised
// address has two or more rows.
bool has_shared_staff_email(db::Connection& conn) {
  // The comparison sign-in makes: two such rows lock both accounts out.
  return db::scalar_integer(conn,
                            "SELECT EXISTS(SELECT 1 FROM users WHERE email IS NOT NULL GROUP BY lower(trim(email)) "
                            "HAVING COUNT(*) > 1)") != 0;
}

void check_staff_name(std::string_view name) {
  // Counts bytes, so a single two-byte UTF-8 character passes, while a single ASCII letter fails.
  if (name.size() < 2) throw AppError::msg("Enter the staff member's name.");
  limit_text(name, kNameLimit, "the staff member's name");
}

std::string checked_username(std::string_view typed) {
  // The limit is checked on the typed text, but the minimum length is checked after trimming. For
  // example, "  ab " becomes "ab" and is refused.
  limit_text(typed, kNameLimit, "the username");
  std::string username = unicode::to_lower(trim_text(typed));
  if (username.size() < 3 || !std::all_of(username.begin(), username.end(), is_username_char)) {
    throw AppError::msg("Usernames need at least 3 characters: letters, numbers, dot, dash or underscore.");
  }
  return username;
}

std::string validate_staff_email(db::Connection& conn, const std::optional<std::string>& email,
                                 const std::optional<std::string>& exclude_id) {
  const std::string normalized = checked_staff_email(email);
  // IS NOT treats NULL as a comparable value. A row is skipped only when its id equals exclude_id,
  // so with no exclude_id every account holding the address counts.
  if (db::scalar_integer(conn, "SELECT EXISTS(SELECT 1 FROM users WHERE lower(trim(email)) = ?1 AND id IS NOT ?2)",
                         normalized, exclude_id) != 0) {
    throw AppError::msg("This email already belongs to a staff account.");
  }
  return normalized;
}

bool is_over_secret_limit(std::string_view secret) {
  // Only a text with more bytes than the limit has characters needs counting.
  return secret.size() > kSecretLimit && unicode::scalar_count(secret) > kSecretLimit;
}

void validate_password(std::string_view password) {
  if (is_over_secret_limit(password)) {
    throw AppError::msg("Keep the password to " + std::to_string(kSecretLimit) + " characters.");
  }
  // The limit is tested first, so an overlong password reports the limit rather than the minimum.
  // Both counts are Unicode scalars, so "é" counts as one character.
  if (unicode::scalar_count(password) < 6) throw AppError::msg("Use a password of at least 6 characters.");
}

bool is_acceptable_password(std::string_view password) {
  // This must stay the exact negation of validate_password's two throws. hash_new_secrets relies
  // on it to hash exactly the passwords that create_staff_user will accept.
  return !is_over_secret_limit(password) && unicode::scalar_count(password) >= 6;
}

void limit_pin(const std::optional<std::string>& pin) {
  // An absent PIN passes. The limit applies to the raw text before it is cleaned, the same order
  // hash_new_secrets and screen_pin use.
  if (pin && is_over_secret_limit(*pin)) {
    throw AppError::msg("Keep the PIN to " + std::to_string(kSecretLimit) + " characters.");
  }
}

void validate_pin(std::string_view pin) {
  if (!is_valid_pin(pin)) {
    throw AppError::msg("A PIN must be 4 to 8 digits.");
  }
}

namespace {

// Keying by (id, hash) lets a later read tell a changed PIN apart: an account whose hash changed
// yields a new pair that the screen never compared.
std::set<std::pair<std::string, std::string>> other_pin_hashes(db::Connection& conn,
                                                                const std::optional<std::string>& exclude_id) {
  std::set<std::pair<std::string, std::string>> hashes;
  auto rows = db::statement(conn, "SELECT id, pin_hash FROM users WHERE pin_hash IS NOT NULL");
  while (rows.executeStep()) {
    std::string id = db::text(rows, 0);
    if (exclude_id && id == *exclude_id) continue;
    hashes.emplace(std::move(id), db::text(rows, 1));
  }
  return hashes;
}

}  // namespace

// A secret that would fail its rule is left without a hash instead of throwing. create_staff_user
// then reports the rule through its own validation.
SecretHashes hash_new_secrets(const std::optional<std::string>& password, const std::optional<std::string>& pin) {
  SecretHashes hashes;
  if (password && is_acceptable_password(*password)) {
    hashes.password = hash_secret(*password);
  }
  if (pin && !is_over_secret_limit(*pin)) {
    const auto cleaned = clean_optional_text(pin);
    if (cleaned && is_valid_pin(*cleaned)) hashes.pin = hash_secret(*cleaned);
  }
  return hashes;
}

PinScreen screen_pin(db::DbHandle& db, const std::optional<std::string>& pin,
                     const std::optional<std::string>& exclude_id) {
  PinScreen screen;
  // For an absent, overlong or malformed PIN, the screen stays empty with no match. pin_in_use
  // then verifies every hash itself.
  if (!pin || is_over_secret_limit(*pin)) return screen;
  const auto cleaned = clean_optional_text(pin);
  if (!cleaned || !is_valid_pin(*cleaned)) return screen;
  {
    auto conn = db.read();
    screen.compared = other_pin_hashes(*conn, exclude_id);
  }
  for (const auto& entry : screen.compared) {
    // Stops at the first match. Pairs read after it stay in compared even though they were not
    // verified.
    if (verify_secret(*cleaned, entry.second)) {
      screen.match = entry;
      break;
    }
  }
  return screen;
}

bool pin_in_use(db::Connection& conn, std::string_view pin, const std::optional<std::string>& exclude_id,
                const PinScreen& screened) {
  // Suppose the screen compared {(a,h1),(b,h2)} with no match, and the rows are now
  // (a,h1),(b,h3),(c,h4). Then a is skipped, and b and c are verified here.
  for (const auto& entry : other_pin_hashes(conn, exclude_id)) {
    // When the screen found no match, its empty optional never equals a pair.
    if (entry == screened.match) return true;
    if (screened.compared.contains(entry)) continue;
    if (verify_secret(pin, entry.second)) return true;
  }
  return false;
}

// Exact comparison, which works because checked_username has already lowered and trimmed the name.
bool username_taken(db::Connection& conn, std::string_view username) {
  return db::scalar_integer(conn, "SELECT EXISTS(SELECT 1 FROM users WHERE username = ?1)", username) != 0;
}

std::string create_staff_user(db::Connection& conn, const NewStaffAccount& account, const SecretHashes& hashes,
                              const std::optional<std::string>& actor_id, const PinScreen& screened) {
  const TenantBranch gym = current_tenant_branch(conn);
  // The checks run in this order and the first failure throws. Nothing is written before the
  // INSERT, so a refused account leaves no row.
  const std::string email = validate_staff_email(conn, account.email, std::nullopt);

  const std::string full_name = trim_text(account.full_name);
  check_staff_name(full_name);
  limit_text(account.phone, kPhoneLimit, "the phone number");

  const std::string username = checked_username(account.username);

  if (!is_staff_role(account.role)) throw AppError::msg("Choose a valid role.");

  // An absent password becomes empty and fails the minimum length in validate_password.
  const std::string& password = account.password ? *account.password : std::string();
  validate_password(password);

  limit_pin(account.pin);
  const std::optional<std::string> pin = clean_optional_text(account.pin);
  if (pin) {
    validate_pin(*pin);
    // No id is excluded, since the new account has none yet.
    if (pin_in_use(conn, *pin, std::nullopt, screened)) {
      throw AppError::msg("That PIN is already used by another staff member.");
    }
  }

  if (username_taken(conn, username)) throw AppError::msg("The username \"" + username + "\" is taken.");

  const std::string id = new_id();
  const std::string now = now_timestamp();
  const std::optional<std::string> phone = clean_optional_text(account.phone);
  // Made before the lock for every secret that passes the rules above.
  if (!hashes.password || (pin && !hashes.pin)) throw AppError::msg("Could not secure the password.");
  const std::string& password_hash = *hashes.password;
  // The PIN hash is taken only when a PIN was actually given, so a hash passed in for an absent
  // PIN is dropped.
  const std::optional<std::string> pin_hash = pin ? hashes.pin : std::nullopt;

  // ?11 fills both created_at and updated_at, and every new account starts as ACTIVE.
  db::execute(conn,
              "INSERT INTO users(id, tenant_id, branch_id, full_name, username, email, phone, role, password_hash, "
              "pin_hash, status, created_at, updated_at)\n"
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 'ACTIVE', ?11, ?11)",
              id, gym.tenant_id, gym.branch_id, full_name, username, email, phone, account.role, password_hash,
              pin_hash, now);
  // The role is recorded as the audit detail, and actor_id may be absent.
  write_audit(conn, actor_id, "CREATE", "user", id, account.role);
  return id;
}

}  // namespace ombrelin::users
