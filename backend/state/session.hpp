#pragma once
// The signed-in staff member: one at a time, in memory only.

#include <cstdint>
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

// One session as a call saw it when it took its turn: who was signed in
// then, and which session that was. Every sign-in and every sign-out starts
// a new session, so a call made in one can tell, whenever it runs, that the
// one it belongs to has ended.
struct SessionTicket {
  uint64_t session = 0;
  std::optional<SessionUser> user;
};

// The session slot. Its lock is held only to copy the record in or out, and
// may be taken while the database lock is held, never the reverse.
class SessionSlot {
 public:
  std::optional<SessionUser> get() const {
    std::lock_guard lock(mutex_);
    return user_;
  }
  SessionTicket ticket() const {
    std::lock_guard lock(mutex_);
    return SessionTicket{session_, user_};
  }
  // Whether the session of `ticket` is the one still going on.
  bool lasts(const SessionTicket& ticket) const {
    std::lock_guard lock(mutex_);
    return session_ == ticket.session;
  }
  // Ends the session: signs someone else in, or nobody.
  void set(std::optional<SessionUser> user) {
    std::lock_guard lock(mutex_);
    user_ = std::move(user);
    ++session_;
  }
  // The same session, its user's record read again (after an edit of their
  // own account). Nothing when `id` is no longer the one signed in.
  void refresh(const std::string& id, SessionUser user) {
    std::lock_guard lock(mutex_);
    if (user_ && user_->id == id) user_ = std::move(user);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<SessionUser> user_;
  uint64_t session_ = 0;
};

}  // namespace ombrelin
