#pragma once
// Session and role guards, and the helpers that fill and empty the slot.

#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "db/sql.hpp"
#include "state/app_state.hpp"

namespace ombrelin {

// The signed-in user, or Unauthenticated.
SessionUser require_session(const AppState& state);
// require_session, then the role compared byte for byte with the list, or
// Forbidden.
SessionUser require_role(const AppState& state, std::span<const std::string_view> roles);
SessionUser require_role(const AppState& state, std::initializer_list<std::string_view> roles);

// The same checks against the session a call was made in: refused as signed
// out once that session has ended, whoever is signed in now.
SessionUser require_session(const AppState& state, const SessionTicket& ticket);
SessionUser require_role(const AppState& state, const SessionTicket& ticket, std::span<const std::string_view> roles);

void set_session(AppState& state, std::optional<SessionUser> user);

// The users row as a SessionUser; a missing row is Db "Query returned no rows".
SessionUser load_session_user(db::Connection& conn, std::string_view user_id);

}  // namespace ombrelin
