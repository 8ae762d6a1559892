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

}  // namespace

Result local_email_login_command(CommandContext& ctx) {
  const std::string email = normalize_email(ctx.args.text("email"));
  // The password is taken exactly as typed. One past the limit matches no
  // account; the empty text stands in for it, so the hashing costs what any
  // other attempt costs.
  const std::string typed = ctx.args.text("password");
  const bool over_limit = is_over_secret_limit(typed);
  const std::string_view password = over_limit ? std::string_view() : std::string_view(typed);
  if (email.find('@') == std::string::npos) throw AppError::msg("Enter your email address.");

  std::optional<Account> account;
  {
    auto conn = ctx.state().db->lock();
    account = find_account(*conn, email);
  }
  // The hashing runs with the database free: terminals and the desk go on
  // meanwhile.
  if (!account) {
    verify_secret(password, kNoAccountHash);
    return false;
  }
  if (verify_secret(password, account->password_hash) && !over_limit) {
    if (account->status != "ACTIVE") throw AppError::msg("This account is suspended.");
    auto conn = ctx.state().db->lock();
    // Signed in only as the account still stands: a password or status
    // changed while the hash was computed is decided again next time.
    auto current = find_account(*conn, email);
    if (current && current->id == account->id && current->password_hash == account->password_hash) {
      if (current->status != "ACTIVE") throw AppError::msg("This account is suspended.");
      record_login(ctx.state(), *conn, account->id);
      return true;
    }
  }
  if (account->role == "OWNER") return false;
  throw AppError::msg("Incorrect email or password.");
}

}  // namespace ombrelin::users
