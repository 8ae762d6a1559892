#pragma once
// The signed-in staff member: one at a time, in memory only.

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/json_shape.hpp"

namespace ombrelin {

struct SessionUser {
  std::string id;
  std::string full_name;
  std::string username;
  std::string role;

  bool operator==(const SessionUser&) const = default;
};

nlohmann::ordered_json to_json(const SessionUser& user);
nlohmann::ordered_json to_json(const std::optional<SessionUser>& user);
// The staff roles, and the signed-in user as the pages see it.
shape::Shape role_shape();
shape::Shape session_user_shape();

// The session slot. Its lock is held only to copy the record in or out, and
// may be taken while the database lock is held, never the reverse.
class SessionSlot {
 public:
  std::optional<SessionUser> get() const {
    std::lock_guard lock(mutex_);
    return user_;
  }
  void set(std::optional<SessionUser> user) {
    std::lock_guard lock(mutex_);
    user_ = std::move(user);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<SessionUser> user_;
};

}  // namespace ombrelin
