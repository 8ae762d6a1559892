/*
 * Guards that turn the session slot into a signed-in user or an AppError, plus helpers that fill
 * the slot and load a user row. Each role check first runs the session check, so a signed-out
 * caller gets Unauthenticated rather than Forbidden.
 */
#include "state/guards.hpp"

#include <algorithm>

namespace ombrelin {

SessionUser require_session(const AppState& state) {
  auto user = state.session.get();
  if (!user) throw AppError::unauthenticated();
  return std::move(*user);
}

namespace {

SessionUser require_listed_role(SessionUser user, std::span<const std::string_view> roles) {
  // This is an exact byte comparison of the role with each listed name, and an empty list forbids
  // everyone.
  if (std::find(roles.begin(), roles.end(), std::string_view(user.role)) == roles.end()) {
    throw AppError::forbidden();
  }
  return user;
}

}  // namespace

SessionUser require_role(const AppState& state, std::span<const std::string_view> roles) {
  return require_listed_role(require_session(state), roles);
}

SessionUser require_session(const AppState& state, const SessionTicket& ticket) {
  // Both the ticket's user and its session number must hold. A ticket taken before any sign-out or
  // new sign-in fails, even if the same user is signed in again, because set always advances the
  // session.
  if (!ticket.user || !state.session.lasts(ticket)) throw AppError::unauthenticated();
  return *ticket.user;
}

SessionUser require_role(const AppState& state, const SessionTicket& ticket, std::span<const std::string_view> roles) {
  return require_listed_role(require_session(state, ticket), roles);
}

SessionUser require_role(const AppState& state, std::initializer_list<std::string_view> roles) {
  return require_role(state, std::span<const std::string_view>(roles.begin(), roles.size()));
}

void set_session(AppState& state, std::optional<SessionUser> user) { state.session.set(std::move(user)); }

SessionUser load_session_user(db::Connection& conn, std::string_view user_id) {
  auto row = db::query_row(conn, "SELECT id, full_name, username, role FROM users WHERE id = ?1", user_id);
  return SessionUser{db::text(row, 0), db::text(row, 1), db::text(row, 2), db::text(row, 3)};
}

}  // namespace ombrelin
