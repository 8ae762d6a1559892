#include "users/sign_in.hpp"

#include <optional>
#include <string>

#include "state/app_state.hpp"
#include "core/clock.hpp"
#include "db/meta.hpp"
#include "state/guards.hpp"
#include "users/accounts.hpp"
#include "users/commands.hpp"
#include "users/secrets.hpp"

namespace ombrelin::users {
namespace {

// Verified against when no account has the e-mail, so that an unknown address
// costs the same Argon2 work as a known one and the answer's timing does not
// tell which accounts exist. It has the parameters new hashes get; no known
// password produces it.
constexpr std::string_view kNoAccountHash =
    "$argon2id$v=19$m=19456,t=2,p=1$c2lnbi1pbi10aW1pbmcAAA$"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

}  // namespace

SessionUser record_login(AppState& state, db::Connection& conn, std::string_view user_id) {
  // The sign-in time and its audit row, together or not at all.
  db::Transaction tx(conn);
  db::execute(conn, "UPDATE users SET last_login_at = ?1 WHERE id = ?2", now_timestamp(), user_id);
  SessionUser user = load_session_user(conn, user_id);
  write_audit(conn, std::string(user_id), "LOGIN", "user", std::string(user_id), std::nullopt);
  tx.commit();
  set_session(state, user);
  return user;
}

namespace {

struct Account {
  std::string id;
  std::string password_hash;
  std::string status;
  std::string role;
};

std::optional<Account> find_account(db::Connection& conn, const std::string& email) {
  auto rows = db::statement(conn, "SELECT id, password_hash, status, role FROM users WHERE lower(trim(email)) = ?1 LIMIT 2",
                            email);
  if (!rows.executeStep()) return std::nullopt;
  Account account{db::text(rows, 0), db::text(rows, 1), db::text(rows, 2), db::text(rows, 3)};
  if (rows.executeStep()) {
    throw AppError::msg(
        "This email belongs to multiple staff records. Ask the gym owner to assign unique email addresses.");
  }
  return account;
}

std::string typed_email(const CommandContext& ctx) {
  const std::string email = normalize_email(ctx.args.text("email"));
  if (email.find('@') == std::string::npos) throw AppError::msg("Enter your email address.");
  return email;
}

// The answer to a password that does not match: an owner's account is not
// confirmed by a message.
Result refuse_password(const Account& account) {
  if (account.role == "OWNER") return false;
  throw AppError::msg("Incorrect email or password.");
}

}  // namespace

std::optional<Result> prepare_local_email_login(CommandContext& ctx) {
  const std::string email = typed_email(ctx);
  // The password is taken exactly as typed. One the program would never
  // have stored matches nothing, and is refused before any hashing.
  const std::string& password = ctx.args.text("password");
  const bool could_match = is_acceptable_password(password);

  std::optional<Account> account;
  {
    auto conn = ctx.state().db->read();
    account = find_account(*conn, email);
  }
  if (!account) {
    if (could_match) verify_secret(password, kNoAccountHash);
    return Result(false);
  }
  if (!could_match || !verify_secret(password, account->password_hash)) return refuse_password(*account);
  if (account->status != "ACTIVE") throw AppError::msg("This account is suspended.");
  ctx.prepared = std::move(*account);
  return std::nullopt;
}

Result local_email_login_command(CommandContext& ctx) {
  const auto& verified = std::any_cast<const Account&>(ctx.prepared);
  auto conn = ctx.state().db->lock();
  // Signed in only as the account still stands: a password or status
  // changed while the hash was computed is decided again next time.
  auto current = find_account(*conn, typed_email(ctx));
  if (!current || current->id != verified.id || current->password_hash != verified.password_hash) {
    return refuse_password(verified);
  }
  if (current->status != "ACTIVE") throw AppError::msg("This account is suspended.");
  record_login(ctx.state(), *conn, verified.id);
  return true;
}

}  // namespace ombrelin::users
