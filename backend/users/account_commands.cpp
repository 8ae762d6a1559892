// The staff-account commands: the list, creating and editing.

#include "core/text_limits.hpp"
#include "state/app_state.hpp"
#include "core/json_read.hpp"
#include "core/ids.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "db/meta.hpp"
#include "state/guards.hpp"
#include "users/accounts.hpp"
#include "users/commands.hpp"
#include "users/secrets.hpp"

namespace ombrelin::users {
namespace {

// Parsed create-account arguments; the password and PIN are hashed in prepare before the body
// runs.
struct UserInput {
  std::string full_name;
  std::optional<std::string> username;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::string role;
  std::optional<std::string> password;
  std::optional<std::string> pin;
};

// Parsed edit arguments: each absent optional leaves its column untouched, and clear_pin overrides
// new_pin.
struct UserUpdate {
  std::string id;
  std::optional<std::string> full_name;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> role;
  std::optional<std::string> status;
  std::optional<std::string> new_password;
  std::optional<std::string> new_pin;
  bool clear_pin = false;
};

}  // namespace

// Returned as std::any; the commands take it back with args.record<UserInput>.
std::any read_user_input(const nlohmann::json& value) {
  json_read::ObjectReader r(value, "UserInput");
  return UserInput{r.text("fullName"),   r.opt_text("username"), r.opt_text("email"), r.opt_text("phone"),
                   r.text("role"),       r.opt_text("password"), r.opt_text("pin")};
}

// A missing or null clearPin reads as false, so only an explicit true clears the PIN.
std::any read_user_update(const nlohmann::json& value) {
  json_read::ObjectReader r(value, "UserUpdate");
  return UserUpdate{r.text("id"),
                    r.opt_text("fullName"),
                    r.opt_text("email"),
                    r.opt_text("phone"),
                    r.opt_text("role"),
                    r.opt_text("status"),
                    r.opt_text("newPassword"),
                    r.opt_text("newPin"),
                    r.opt_boolean("clearPin").value_or(false)};
}

Result list_users_command(CommandContext& ctx) {
  auto conn = ctx.state().db->read();
  // The left join gives null device fields to staff without a device user; rows sort owner,
  // manager, front desk, then any other role, and by name within each.
  auto rows = db::statement(
      *conn,
      "SELECT u.id, u.full_name, u.username, u.email, u.phone, u.role, u.status, u.pin_hash IS NOT NULL, "
      "u.last_login_at, u.created_at,\n"
      "s.device_user_id, s.fingerprint_status\n"
      "FROM users u LEFT JOIN staff_device_users s ON s.user_id = u.id ORDER BY CASE u.role WHEN 'OWNER' THEN 0 "
      "WHEN 'MANAGER' THEN 1 WHEN 'FRONT_DESK' THEN 2 ELSE 3 END, u.full_name");
  Result list = Result::array();
  while (rows.executeStep()) {
    // hasPin exposes only whether a PIN hash exists, never the hash; null columns become JSON
    // null.
    list.push_back(Result{{"id", db::text(rows, 0)},
                          {"fullName", db::text(rows, 1)},
                          {"username", db::text(rows, 2)},
                          {"email", json_or_null(db::opt_text(rows, 3))},
                          {"phone", json_or_null(db::opt_text(rows, 4))},
                          {"role", db::text(rows, 5)},
                          {"status", db::text(rows, 6)},
                          {"hasPin", db::integer(rows, 7) != 0},
                          {"lastLoginAt", json_or_null(db::opt_text(rows, 8))},
                          {"createdAt", db::text(rows, 9)},
                          {"deviceUserId", json_or_null(db::opt_text(rows, 10))},
                          {"fingerprintStatus", json_or_null(db::opt_text(rows, 11))}});
  }
  return list;
}

namespace {

// The Argon2 work of an account call, done before its body.
struct HashedSecrets {
  SecretHashes hashes;
  // Passed on to the body's PIN check.
  PinScreen screened;
};

}  // namespace

// Checks roles before the costly hashing, so a refused request does none; the hashes and the PIN
// screen go into ctx.prepared, which create_user_command casts back.
std::optional<Result> prepare_create_user(CommandContext& ctx) {
  const auto& input = ctx.args.record<UserInput>("input");
  // Nobody adds a second owner, and managers do not add managers.
  if (input.role == "OWNER") throw AppError::forbidden();
  // For example a manager asking for role MANAGER is refused here, while an owner may create one.
  if (ctx.actor().role == "MANAGER" && input.role == "MANAGER") throw AppError::forbidden();
  ctx.prepared = HashedSecrets{hash_new_secrets(input.password, input.pin),
                               screen_pin(*ctx.state().db, input.pin, std::nullopt)};
  return std::nullopt;
}

Result create_user_command(CommandContext& ctx) {
  const auto& input = ctx.args.record<UserInput>("input");
  // std::any_cast throws std::bad_any_cast if ctx.prepared does not hold a HashedSecrets.
  const auto& hashed = std::any_cast<const HashedSecrets&>(ctx.prepared);
  // Without a username the new account gets a generated id as its login name.
  NewStaffAccount account{input.full_name, input.username.value_or(new_id()), input.email, input.phone,
                          input.role,      input.password,                   input.pin};
  auto conn = ctx.state().db->lock();
  // The account and its audit row, together or not at all.
  db::Transaction tx(*conn);
  std::string id = create_staff_user(*conn, account, hashed.hashes, ctx.actor().id, hashed.screened);
  tx.commit();
  return id;
}

std::optional<Result> prepare_update_user(CommandContext& ctx) {
  const auto& input = ctx.args.record<UserUpdate>("input");
  const SessionUser& caller = ctx.actor();
  // A caller who is neither owner nor manager may edit only their own account.
  const bool self = caller.id == input.id;
  const bool caller_manages = caller.role == "OWNER" || caller.role == "MANAGER";
  if (!self && !caller_manages) throw AppError::forbidden();
  // Length limits are checked before the hashing, so an over-long name or phone costs no Argon2
  // work.
  limit_text(clean_optional_text(input.full_name), kNameLimit, "the staff member's name");
  limit_text(clean_optional_text(input.phone), kPhoneLimit, "the phone number");
  // With clearPin set, a newPin in the same request is ignored for both hashing and screening.
  const std::optional<std::string> new_pin = input.clear_pin ? std::nullopt : input.new_pin;
  ctx.prepared = HashedSecrets{hash_new_secrets(input.new_password, new_pin),
                               screen_pin(*ctx.state().db, new_pin, input.id)};
  return std::nullopt;
}

// Every permission and every value is checked before the first write, and
// the writes go in together: a refused edit changes nothing.
Result update_user_command(CommandContext& ctx) {
  const auto& input = ctx.args.record<UserUpdate>("input");
  const auto& hashed = std::any_cast<const HashedSecrets&>(ctx.prepared);
  const SecretHashes& hashes = hashed.hashes;
  const PinScreen& screened = hashed.screened;
  const SessionUser& caller = ctx.actor();
  const bool self = caller.id == input.id;
  const auto name = clean_optional_text(input.full_name);
  const auto phone = clean_optional_text(input.phone);

  // From here on the database lock is held, so the target's role and the PIN check stay as read
  // until the commit.
  auto conn = ctx.state().db->lock();
  auto target = db::query_optional_row(*conn, "SELECT role FROM users WHERE id = ?1", input.id);
  if (!target) throw AppError::msg("Staff member not found.");
  const std::string target_role = db::text(*target, 0);
  // The statement is released before further queries run on the same connection.
  target.reset();
  // A manager may edit their own account but no other manager and not the owner; the owner passes
  // this check for anyone.
  if (!self && caller.role == "MANAGER" && (target_role == "MANAGER" || target_role == "OWNER")) {
    throw AppError::forbidden();
  }
  // The same name rule as a new account's.
  if (name) check_staff_name(*name);

  std::optional<std::string> email;
  if (input.email) email = validate_staff_email(*conn, input.email, input.id);
  // A role equal to the current one is no change: setting the owner's role to OWNER passes every
  // role check and writes nothing.
  const bool role_changes = input.role && *input.role != target_role;
  if (role_changes) {
    const std::string& role = *input.role;
    // Refused: changing one's own role, the owner's role, a role to OWNER or to an unknown role,
    // or to MANAGER by anyone but the owner.
    if (self || target_role == "OWNER" || role == "OWNER" || !is_staff_role(role) ||
        (caller.role != "OWNER" && role == "MANAGER")) {
      throw AppError::forbidden();
    }
  }
  if (input.status) {
    const std::string& status = *input.status;
    // Status, unlike role, is checked even when unchanged: re-sending one's own ACTIVE status is
    // refused.
    if (self || target_role == "OWNER" || (status != "ACTIVE" && status != "SUSPENDED")) {
      throw AppError::forbidden();
    }
  }
  std::optional<std::string> password_hash;
  if (input.new_password) {
    // The hash made in prepare is used only after the plain text passes validation.
    validate_password(*input.new_password);
    password_hash = hashes.password;
  }
  std::optional<std::string> pin_hash;
  // limit_pin sees the raw text; validate_pin and pin_in_use see the cleaned one.
  if (!input.clear_pin) limit_pin(input.new_pin);
  const auto pin = input.clear_pin ? std::nullopt : clean_optional_text(input.new_pin);
  if (pin) {
    validate_pin(*pin);
    // pin_in_use gets the target's id and the screen made in prepare.
    if (pin_in_use(*conn, *pin, input.id, screened)) {
      throw AppError::msg("That PIN is already used by another staff member.");
    }
    pin_hash = hashes.pin;
  }

  const std::string now = now_timestamp();
  // Each field gets its own UPDATE with the same timestamp; role, status and password changes each
  // add an audit row, while name, contact and PIN changes add none.
  db::Transaction tx(*conn);
  if (name) {
    db::execute(*conn, "UPDATE users SET full_name = ?1, updated_at = ?2 WHERE id = ?3", *name, now, input.id);
  }
  if (input.email || input.phone) {
    // COALESCE keeps the stored column when its argument is null, so sending only a phone leaves
    // the email as it was.
    db::execute(*conn,
                "UPDATE users SET email = COALESCE(?1, email), phone = COALESCE(?2, phone), updated_at = ?3 "
                "WHERE id = ?4",
                email, phone, now, input.id);
  }
  if (role_changes) {
    db::execute(*conn, "UPDATE users SET role = ?1, updated_at = ?2 WHERE id = ?3", *input.role, now, input.id);
    write_audit(*conn, caller.id, "CHANGE_ROLE", "user", input.id, *input.role);
  }
  if (input.status) {
    db::execute(*conn, "UPDATE users SET status = ?1, updated_at = ?2 WHERE id = ?3", *input.status, now, input.id);
    write_audit(*conn, caller.id, "CHANGE_STATUS", "user", input.id, *input.status);
  }
  if (password_hash) {
    db::execute(*conn, "UPDATE users SET password_hash = ?1, updated_at = ?2 WHERE id = ?3", *password_hash, now,
                input.id);
    // The audit row records the reset but not the hash.
    write_audit(*conn, caller.id, "RESET_PASSWORD", "user", input.id, std::nullopt);
  }
  if (input.clear_pin) {
    // Clearing wins: clearPin together with a newPin sets the column to NULL.
    db::execute(*conn, "UPDATE users SET pin_hash = NULL, updated_at = ?1 WHERE id = ?2", now, input.id);
  } else if (pin_hash) {
    db::execute(*conn, "UPDATE users SET pin_hash = ?1, updated_at = ?2 WHERE id = ?3", *pin_hash, now, input.id);
  }
  tx.commit();

  // A changed name shows at once; the database lock is still held. Whoever
  // signed out while the secrets were hashed stays signed out.
  if (self) ctx.state().session.refresh(caller.id, load_session_user(*conn, input.id));
  // JSON null: the edit has no result value.
  return nullptr;
}

// Field for field what read_user_input reads; the optional ones may be absent or null.
shape::Shape user_input_shape() {
  using namespace shape;
  return record("UserInput", {{"fullName", text()},
                              opt("username", nullable(text())),
                              opt("email", nullable(text())),
                              opt("phone", nullable(text())),
                              {"role", text()},
                              opt("password", nullable(text())),
                              opt("pin", nullable(text()))});
}

// Matches read_user_update, with clearPin allowed to be absent or null.
shape::Shape user_update_shape() {
  using namespace shape;
  return record("UserUpdate", {{"id", text()},
                               opt("fullName", nullable(text())),
                               opt("email", nullable(text())),
                               opt("phone", nullable(text())),
                               opt("role", nullable(text())),
                               opt("status", nullable(text())),
                               opt("newPassword", nullable(text())),
                               opt("newPin", nullable(text())),
                               opt("clearPin", nullable(boolean()))});
}

// The row shape list_users_command emits, in the same key order.
shape::Shape list_users_result() {
  using namespace shape;
  return array_of(record("StaffUserRow", {{"id", text()},
                                          {"fullName", text()},
                                          {"username", text()},
                                          {"email", nullable(text())},
                                          {"phone", nullable(text())},
                                          {"role", text()},
                                          {"status", text()},
                                          {"hasPin", boolean()},
                                          {"lastLoginAt", nullable(text())},
                                          {"createdAt", text()},
                                          {"deviceUserId", nullable(text())},
                                          {"fingerprintStatus", nullable(text())}}));
}

}  // namespace ombrelin::users
