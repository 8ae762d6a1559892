/*
 * JSON forms of the signed-in user and their declared shapes; a missing user becomes JSON null.
 */
#include "state/session.hpp"

namespace ombrelin {

nlohmann::ordered_json to_json(const SessionUser& user) {
  return {{"id", user.id}, {"fullName", user.full_name}, {"username", user.username}, {"role", user.role}};
}

nlohmann::ordered_json to_json(const std::optional<SessionUser>& user) {
  return user ? to_json(*user) : nlohmann::ordered_json(nullptr);
}

// Lists the same four role strings as the constants kOwner through kTrainer.
shape::Shape role_shape() { return shape::one_of({"OWNER", "MANAGER", "FRONT_DESK", "TRAINER"}); }

shape::Shape session_user_shape() {
  using namespace shape;
  return record("SessionUser", {{"id", text()}, {"fullName", text()}, {"username", text()}, {"role", role_shape()}});
}

}  // namespace ombrelin
