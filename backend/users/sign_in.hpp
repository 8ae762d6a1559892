#pragma once
// Marking a sign-in and filling the session slot.

#include <string_view>

#include "db/sql.hpp"
#include "state/app_state.hpp"

namespace ombrelin::users {

// Sets last_login_at, writes the LOGIN audit row and signs the user in,
// statement by statement. The caller holds the database lock.
SessionUser record_login(AppState& state, db::Connection& conn, std::string_view user_id);

}  // namespace ombrelin::users
