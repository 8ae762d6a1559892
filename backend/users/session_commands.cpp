#include "state/app_state.hpp"
#include "state/guards.hpp"
#include "users/commands.hpp"

namespace ombrelin::users {

// Signing out needs nobody signed in and touches no database.
Result logout_command(CommandContext& ctx) {
  set_session(ctx.state(), std::nullopt);
  return nullptr;
}

}  // namespace ombrelin::users
