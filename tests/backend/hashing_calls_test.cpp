// Passwords and PINs are hashed off the writer's thread: terminals and the
// desk go on meanwhile, calls made after one that hashes still see what it
// stores, and what it stores is checked again once the hashing is done.

#include <argon2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "app/application.hpp"
#include "core/db_workers.hpp"
#include "db/sql.hpp"
#include "state/guards.hpp"
#include "support/gym_fixture.hpp"
#include "support/test_app.hpp"
#include "users/secrets.hpp"
#include "writing_calls.hpp"

using namespace ombrelin;
using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::TestApp;

namespace {


// An Argon2id text of `secret` at the given cost, as a backup may hold it.
std::string argon2id_text(const std::string& secret, uint32_t memory_kib, uint32_t passes, uint32_t lanes) {
  const std::string salt = "hashing-calls-salt";
  std::string encoded(argon2_encodedlen(passes, memory_kib, lanes, salt.size(), 32, Argon2_id), '\0');
  EXPECT_EQ(argon2id_hash_encoded(passes, memory_kib, lanes, secret.data(), secret.size(), salt.data(), salt.size(),
                                  32, encoded.data(), encoded.size()),
            ARGON2_OK);
  encoded.resize(std::strlen(encoded.c_str()));
  return encoded;
}

// The most work a stored hash may ask for (64 MiB, 3 passes, 16 lanes).
std::string hash_at_the_bound(const std::string& secret) { return argon2id_text(secret, 65536, 3, 16); }

// Dispatches without waiting for the answer.
std::future<Answer> send(TestApp& t, const std::string& name, const json& args) {
  auto answered = std::make_shared<std::promise<Answer>>();
  auto answer = answered->get_future();
  dispatch(t.app(), name, args, [answered](Answer a) { answered->set_value(std::move(a)); });
  return answer;
}

bool answered(std::future<Answer>& answer) { return answer.wait_for(0s) == std::future_status::ready; }

json answer_json(std::future<Answer>& answer) {
  EXPECT_EQ(answer.wait_for(testing_support::kHangGuard), std::future_status::ready);
  const Answer a = answer.get();
  return json{{"ok", a.ok}, {"value", json::parse(a.json)}};
}

// Keeps one of the database's threads busy until released.
class Hold {
 public:
  explicit Hold(const boost::asio::any_io_executor& where) {
    post_quietly(where, [released = released_] { released.wait(); });
  }
  ~Hold() { release(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  void release() {
    if (done_) return;
    done_ = true;
    release_.set_value();
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  bool done_ = false;
};

// Returns once everything queued on `where` before it has run.
void drain(const boost::asio::any_io_executor& where) {
  std::promise<void> reached;
  post_quietly(where, [&reached] { reached.set_value(); });
  ASSERT_EQ(reached.get_future().wait_for(testing_support::kHangGuard), std::future_status::ready);
}

void set_column(TestApp& t, const std::string& id, const std::string& column, const std::string& value) {
  auto conn = t.db();
  db::execute(*conn, "UPDATE users SET " + column + " = ?1 WHERE id = ?2", value, id);
}

json user_input(const std::string& email, const std::optional<std::string>& pin = std::nullopt) {
  json input = {{"fullName", "Nadee Desk"}, {"email", email}, {"role", "FRONT_DESK"}, {"password", "desk-pass"}};
  if (pin) input["pin"] = *pin;
  return {{"input", input}};
}

json login(const std::string& email, const std::string& password) {
  return {{"email", email}, {"password", password}};
}

}  // namespace

// ---- the writer's thread stays free ----

TEST(HashingCalls, TheWritersThreadRunsOtherWorkWhileACallWaitsToHash) {
  const struct {
    const char* command;
    bool before_setup;
    // Made after the call: a write of the desk runs before it answers.
    bool desk_goes_ahead;
  } cases[] = {
      {"local_email_login", false, false},
      {"create_user", false, true},
      {"update_user", false, true},
      {"complete_setup", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    TestApp t;
    json args;
    if (c.before_setup) {
      args = {{"input", writing_calls::setup_input(4371)}};
    } else {
      t.sign_in_as("OWNER");
      const std::string tara = writing_calls::staff(t);
      if (std::string(c.command) == "local_email_login") {
        t.sign_out();
        args = login("tara@gym.lk", "tara-pass");
      } else if (std::string(c.command) == "create_user") {
        args = user_input("nadee@gym.lk", "2468");
      } else {
        args = {{"input", {{"id", tara}, {"newPassword", "tara-pass-2"}, {"newPin", "1357"}}}};
      }
    }
    Hold hashing(t.app().db_workers().hashing());
    auto answer = send(t, c.command, args);
    // A terminal's upload step queued now runs at once.
    drain(t.app().db_workers().writer());
    if (c.desk_goes_ahead) writing_calls::member(t, "Desk write");
    EXPECT_FALSE(answered(answer)) << "the call ran before its hashing could";
    hashing.release();
    EXPECT_EQ(answer_json(answer)["ok"], true);
  }
}

// A terminal's one-line upload and a write of the desk while a call that
// hashes at the bound (about a second and a half on a quiet PC) has yet to
// finish its hashing, through the running gateway: both are answered while
// the hashing thread is held, so neither waited for the hash, and the call
// then answers as it should.
TEST(HashingCalls, ATerminalAndTheDeskAreAnsweredWhileAHashAtTheBoundIsPending) {
  TestApp t;
  const uint16_t port = testing_support::start_gateway(t);
  auto terminal = testing_support::accepted_terminal(t, port, "SIM1");  // leaves the owner signed in
  const std::string tara = writing_calls::staff(t);
  const std::string uma = writing_calls::staff(t, "uma@gym.lk");
  // Tara's PIN is compared with every new PIN; her password with hers.
  set_column(t, tara, "pin_hash", hash_at_the_bound("9753"));
  set_column(t, tara, "password_hash", hash_at_the_bound("tara-pass"));
  set_column(t, tara, "role", "MANAGER");

  const struct {
    const char* what;
    const char* command;
    json args;
    bool signs_in;
  } cases[] = {
      {"a wrong password", "local_email_login", login("tara@gym.lk", "wrong-pass"), true},
      {"a new account's PIN", "create_user", user_input("nadee@gym.lk", "2468"), false},
      {"a new PIN", "update_user", {{"input", {{"id", uma}, {"newPin", "1357"}}}}, false},
  };
  int punched = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    t.sign_in_as("OWNER");
    std::future<Answer> answer;
    {
      Hold hashing(t.app().db_workers().hashing());
      answer = send(t, c.command, c.args);
      terminal.punch(std::to_string(500 + ++punched), "2024-03-05 07:00:00");
      EXPECT_EQ(terminal.upload().body, "OK");
      // Writes called after a sign-in wait for it: they run as whoever it
      // signs in.
      if (!c.signs_in) writing_calls::member(t, std::string("Desk write during ") + c.what);
      EXPECT_FALSE(answered(answer)) << "the call ended before its hashing could";
    }
    const json result = answer_json(answer);
    if (c.signs_in) {
      EXPECT_EQ(result, (json{{"ok", false}, {"value", "Incorrect email or password."}}));
    } else {
      EXPECT_EQ(result["ok"], true) << result;
    }
  }
}

// ---- what a call that hashes stores, and when ----

TEST(HashingCalls, CallsSentTogetherSeeWhatACallThatHashesStored) {
  TestApp t;
  t.sign_in_as("OWNER");
  const std::string tara = writing_calls::staff(t);
  {
    // Signed out, then a sign-in, a write and a read sent before any answer:
    // the write and the read run as the owner signed in.
    const std::string owner = t.sign_in_as("OWNER");
    set_column(t, owner, "email", "owner@gym.lk");
    set_column(t, owner, "password_hash", users::hash_secret("owner-pass"));
    t.sign_out();
    auto signed_in = send(t, "local_email_login", login("owner@gym.lk", "owner-pass"));
    auto saved = send(t, "save_member", {{"input", {{"fullName", "Sent with the sign-in"}}}});
    auto listed = send(t, "list_members", json::object());
    EXPECT_EQ(answer_json(signed_in), (json{{"ok", true}, {"value", true}}));
    EXPECT_EQ(answer_json(saved)["ok"], true);
    const json list = answer_json(listed);
    ASSERT_EQ(list["ok"], true) << list;
    EXPECT_NE(list.dump().find("Sent with the sign-in"), std::string::npos);
  }
  {
    // A new account, then the staff list.
    auto created = send(t, "create_user", user_input("nadee@gym.lk"));
    auto listed = send(t, "list_users", json::object());
    EXPECT_EQ(answer_json(created)["ok"], true);
    EXPECT_NE(answer_json(listed).dump().find("nadee@gym.lk"), std::string::npos);
  }
  {
    // Two new accounts with one PIN: the second is refused, whichever
    // stores first its hash is the one the other is compared with.
    auto first = send(t, "create_user", user_input("pin1@gym.lk", "4826"));
    auto second = send(t, "create_user", user_input("pin2@gym.lk", "4826"));
    EXPECT_EQ(answer_json(first)["ok"], true);
    EXPECT_EQ(answer_json(second),
              (json{{"ok", false}, {"value", "That PIN is already used by another staff member."}}));
  }
  {
    // Two edits of one account land in the order they were made.
    auto first = send(t, "update_user", {{"input", {{"id", tara}, {"role", "FRONT_DESK"}, {"newPin", "1111"}}}});
    auto second = send(t, "update_user", {{"input", {{"id", tara}, {"role", "TRAINER"}, {"newPin", "2222"}}}});
    EXPECT_EQ(answer_json(first)["ok"], true);
    EXPECT_EQ(answer_json(second)["ok"], true);
    auto conn = t.db();
    const auto row = db::query_row(*conn, "SELECT role, pin_hash FROM users WHERE id = ?1", tara);
    EXPECT_EQ(db::text(row, 0), "TRAINER");
    EXPECT_TRUE(users::verify_secret("2222", db::text(row, 1)));
  }
}

TEST(HashingCalls, WhoSignsOutWhileTheirOwnEditIsHashedStaysSignedOut) {
  TestApp t;
  const std::string owner = t.sign_in_as("OWNER");
  // Another account's PIN at the bound keeps the edit's hashing busy for a
  // second or more.
  const std::string other = t.add_user("TRAINER", "other");
  set_column(t, other, "pin_hash", hash_at_the_bound("9753"));
  drain(t.app().db_workers().writer());
  std::future<Answer> edited;
  {
    Hold writer(t.app().db_workers().writer());
    // Asked just before the edit: it still waits on the writer while the
    // edit, which saw the owner signed in, hashes.
    auto signed_out = send(t, "logout", json::object());
    edited = send(t, "update_user",
                  {{"input", {{"id", owner}, {"fullName", "Kamal P."}, {"newPassword", "new-pass-1"}, {"newPin", "2468"}}}});
    drain(t.app().db_workers().hashing());
    EXPECT_FALSE(answered(signed_out));
  }
  // The edit stores nothing as someone who has signed out.
  EXPECT_EQ(answer_json(edited), (json{{"ok", false}, {"value", "Please sign in again."}}));
  EXPECT_FALSE(t.state().session.get());
  auto conn = t.db();
  EXPECT_EQ(db::text(db::query_row(*conn, "SELECT full_name FROM users WHERE id = ?1", owner), 0), "Test owner");
}

// The session is checked when the hashing starts; a sign-out asked just
// before and still queued on the writer then runs before the call stores,
// which refuses as any call without a session is refused.
TEST(HashingCalls, ACallWhoseCallerSignedOutBeforeItStoresIsRefusedAndStoresNothing) {
  const struct {
    const char* what;
    const char* command;
    bool edits_the_caller;
  } cases[] = {
      {"a new account", "create_user", false},
      {"an edit of another account", "update_user", false},
      {"an edit of one's own account", "update_user", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestApp t;
    const std::string owner = t.sign_in_as("OWNER");
    const std::string tara = writing_calls::staff(t);
    const std::string edited = c.edits_the_caller ? owner : tara;
    const json args = std::string(c.command) == "create_user"
                          ? user_input("nadee@gym.lk", "2468")
                          : json{{"input", {{"id", edited}, {"fullName", "Changed Name"}, {"newPassword", "new-pass-1"}}}};
    drain(t.app().db_workers().writer());
    const int audit_rows = testing_support::count_rows(t, "SELECT COUNT(*) FROM audit_log");
    std::future<Answer> answer;
    {
      Hold writer(t.app().db_workers().writer());
      auto signed_out = send(t, "logout", json::object());
      answer = send(t, c.command, args);
      // The hashing stage has seen the caller signed in; the sign-out waits
      // on the writer ahead of the stage that stores.
      drain(t.app().db_workers().hashing());
      EXPECT_FALSE(answered(answer));
      EXPECT_FALSE(answered(signed_out));
    }
    EXPECT_EQ(answer_json(answer), (json{{"ok", false}, {"value", "Please sign in again."}}));
    EXPECT_FALSE(t.state().session.get());
    EXPECT_EQ(testing_support::count_rows(t, "SELECT COUNT(*) FROM users WHERE email = 'nadee@gym.lk'"), 0);
    EXPECT_EQ(testing_support::count_rows(t, "SELECT COUNT(*) FROM users WHERE full_name = 'Changed Name'"), 0);
    EXPECT_EQ(testing_support::count_rows(t, "SELECT COUNT(*) FROM audit_log"), audit_rows);
  }
}

// The account is read, and its hash checked, before the writer stores the
// sign-in: a change made in between decides the answer.
TEST(HashingCalls, ASignInStandsOnlyForTheAccountAsItIsWhenStored) {
  const struct {
    const char* change;
    std::string column;
    std::string value;
    json answer;
  } cases[] = {
      {"nothing", "", "", json{{"ok", true}, {"value", true}}},
      {"the password", "password_hash", users::hash_secret("changed-pass"),
       json{{"ok", false}, {"value", "Incorrect email or password."}}},
      {"the status", "status", "SUSPENDED", json{{"ok", false}, {"value", "This account is suspended."}}},
      {"the e-mail", "email", "tara.new@gym.lk", json{{"ok", false}, {"value", "Incorrect email or password."}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    TestApp t;
    t.sign_in_as("OWNER");
    const std::string tara = writing_calls::staff(t);
    set_column(t, tara, "role", "MANAGER");
    t.sign_out();
    // A call is answered just before its lane lets the next hashing call
    // in: once the writer has run everything queued, none is open.
    drain(t.app().db_workers().writer());
    std::future<Answer> answer;
    {
      Hold writer(t.app().db_workers().writer());
      answer = send(t, "local_email_login", login("tara@gym.lk", "tara-pass"));
      // The hash has been checked; the sign-in waits for the writer.
      drain(t.app().db_workers().hashing());
      if (!c.column.empty()) set_column(t, tara, c.column, c.value);
    }
    EXPECT_EQ(answer_json(answer), c.answer);
    const auto session = t.state().session.get();
    EXPECT_EQ(session.has_value(), c.column.empty());
    EXPECT_EQ(testing_support::count_rows(t, "SELECT COUNT(*) FROM audit_log WHERE action = 'LOGIN'"),
              c.column.empty() ? 1 : 0);
  }
}
