// A call runs as the session it was made in, or not at all: however long it
// waits (for a terminal's upload, behind a sign-in that hashes), a sign-out,
// another sign-in, a restore or a lock landing meanwhile refuses it with
// "Please sign in again." and it changes nothing. And what waits for an
// upload holds back only itself: reads, exports and the terminals go on.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/command_table.hpp"
#include "db/sql.hpp"
#include "db/statement_cache.hpp"
#include "terminals/terminal_registry.hpp"
#include "support/gym_fixture.hpp"
#include "support/terminal_simulator.hpp"
#include "support/test_app.hpp"
#include "users/secrets.hpp"
#include "writing_calls.hpp"

using namespace ombrelin;
using namespace testing_support;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const std::string kSignInAgain = "\"Please sign in again.\"";

// Dispatches as the window does, without waiting for the answer.
std::future<Answer> send(TestApp& t, const std::string& name, const json& args = json::object()) {
  auto answered = std::make_shared<std::promise<Answer>>();
  auto answer = answered->get_future();
  dispatch(t.app(), name, args, [answered](Answer a) { answered->set_value(std::move(a)); });
  return answer;
}

Answer answer_of(std::future<Answer>& answer) {
  EXPECT_EQ(answer.wait_for(kHangGuard), std::future_status::ready);
  return answer.get();
}

bool still_waiting(std::future<Answer>& answer) { return answer.wait_for(0s) != std::future_status::ready; }

// A terminal's upload in progress, as the gateway holds it: the calls that
// must see uploads whole wait until it lets go. Taken once the one that ran
// last has returned.
using UploadInProgress = std::optional<UploadBarrier::Pass>;
UploadInProgress upload_in_progress(TestApp& t) {
  UploadInProgress pass;
  wait_until([&] { return (pass = t.app().command_lanes().uploads().try_begin_upload()).has_value(); });
  return pass;
}

json login(const std::string& email, const std::string& password) { return {{"email", email}, {"password", password}}; }

// A gym with its owner (who can sign in), two desk accounts, a member and
// one known terminal; nobody signed in.
struct Desk {
  TestApp t;
  std::string owner;
  std::string member;
  std::string backup;

  Desk() {
    owner = t.sign_in_as("OWNER");
    {
      auto conn = t.db();
      db::execute(*conn, "UPDATE users SET email = 'owner@gym.lk', password_hash = ?1 WHERE id = ?2",
                  users::hash_secret("owner-pass"), owner);
    }
    for (const char* who : {"1", "2"}) {
      t.ok("create_user", {{"input",
                            {{"fullName", std::string("Staff ") + who},
                             {"email", std::string("desk") + who + "@gym.lk"},
                             {"role", "FRONT_DESK"},
                             {"password", "desk-pass"}}}});
    }
    member = writing_calls::member(t);
    {
      auto conn = t.db();
      db::StatementCache sql(*conn);
      terminals::touch_device(sql, terminals::accepted_terminals(*conn), "SIM1", "127.0.0.5");
    }
    t.ok("accept_device", {{"id", device_id(t, "SIM1")}, {"address", "127.0.0.5"}});
    backup = (t.chosen_dir() / "before.db").string();
    t.ok("create_backup", {{"path", backup}});
    EXPECT_TRUE(wait_until([&] { return count_rows(t, "SELECT COUNT(*) FROM audit_log WHERE action = 'BACKUP'") == 1; }));
    t.sign_out();
  }

  int64_t enrolments() {
    return count_rows(t, "SELECT COUNT(*) FROM biometric_mappings") +
           count_rows(t, "SELECT COUNT(*) FROM audit_log WHERE action = 'ENROLL_FINGERPRINT'");
  }
};

// What lands while the owner's call waits: the calls the page sends, in
// order; each is answered before the call is let go.
struct Interleaving {
  std::string name;
  std::vector<std::pair<std::string, json>> calls;
};

std::vector<Interleaving> interleavings(const std::string& backup) {
  return {
      {"a sign-out, then another user signs in",
       {{"logout", json::object()}, {"local_email_login", login("desk2@gym.lk", "desk-pass")}}},
      {"another user signs in", {{"local_email_login", login("desk2@gym.lk", "desk-pass")}}},
      {"a lock, then the same user signs in again",
       {{"logout", json::object()}, {"local_email_login", login("owner@gym.lk", "owner-pass")}}},
      {"a restore, then the same user signs in again",
       {{"restore_backup", {{"path", backup}, {"ownerPassword", "owner-pass"}}},
        {"local_email_login", login("owner@gym.lk", "owner-pass")}}},
  };
}

}  // namespace

// The owner asks for an enrolment while a terminal uploads (it waits for
// the upload), either signed in already or right behind their own sign-in
// (it waits for the sign-in's hashing first). Whatever ends that session
// before the upload lets go, the enrolment is refused and nothing of it is
// stored, whoever is signed in by then.
TEST(SessionBinding, ACallWaitingForAnUploadIsRefusedOnceItsSessionHasEnded) {
  for (const bool behind_sign_in : {false, true}) {
    for (std::size_t row = 0; row < interleavings("").size(); ++row) {
      Desk desk;
      const Interleaving landing = interleavings(desk.backup)[row];
      SCOPED_TRACE(landing.name + (behind_sign_in ? ", asked behind its sign-in's hashing" : ""));
      auto upload = upload_in_progress(desk.t);
      ASSERT_TRUE(upload);
      std::optional<std::future<Answer>> sign_in;
      if (behind_sign_in) {
        sign_in = send(desk.t, "local_email_login", login("owner@gym.lk", "owner-pass"));
      } else {
        desk.t.ok("local_email_login", login("owner@gym.lk", "owner-pass"));
      }
      auto enrolment = send(desk.t, "enroll_fingerprint", {{"memberId", desk.member}});
      std::vector<std::future<Answer>> landed;
      for (const auto& [command, args] : landing.calls) {
        landed.push_back(send(desk.t, command, args));
      }
      if (sign_in) {
        EXPECT_EQ(answer_of(*sign_in).json, "true");
      }
      for (auto& answer : landed) EXPECT_TRUE(answer_of(answer).ok);
      EXPECT_TRUE(still_waiting(enrolment)) << "did not wait for the upload";

      upload.reset();
      const Answer got = answer_of(enrolment);
      EXPECT_FALSE(got.ok);
      EXPECT_EQ(got.json, kSignInAgain);
      EXPECT_EQ(desk.enrolments(), 0);
    }
  }
}

// While the session lasts, the call runs as the user who asked, and the
// role that user had: a trainer's approval stays refused when the owner has
// signed in by the time it runs, and the run stays a draft.
TEST(SessionBinding, AHeldCallRunsAsItsOwnSessionOrNotAtAll) {
  Desk desk;
  TestApp& t = desk.t;
  t.sign_in_as("OWNER");
  const std::string run = writing_calls::draft_run(t)["run"]["id"];  // tara@gym.lk, a trainer
  t.sign_out();

  {
    auto upload = upload_in_progress(t);
    ASSERT_TRUE(upload);
    t.ok("local_email_login", login("owner@gym.lk", "owner-pass"));
    auto enrolment = send(t, "enroll_fingerprint", {{"memberId", desk.member}});
    EXPECT_TRUE(still_waiting(enrolment));
    upload.reset();
    const Answer got = answer_of(enrolment);
    ASSERT_TRUE(got.ok) << got.json;
    EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM audit_log WHERE action = 'ENROLL_FINGERPRINT' AND user_id = '" +
                                desk.owner + "'"),
              1);
    t.ok("logout");
  }

  auto upload = upload_in_progress(t);
  ASSERT_TRUE(upload);
  t.ok("local_email_login", login("tara@gym.lk", "tara-pass"));
  auto approval = send(t, "approve_payroll_run", {{"id", run}});
  t.ok("logout");
  t.ok("local_email_login", login("owner@gym.lk", "owner-pass"));
  upload.reset();
  const Answer got = answer_of(approval);
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.json, kSignInAgain);
  auto conn = t.db();
  EXPECT_EQ(db::text(db::query_row(*conn, "SELECT status FROM payroll_runs WHERE id = ?1", run), 0), "DRAFT");
}

// Reads asked after a call that waits for an upload answer while the upload
// still runs, and so does an export: neither queues behind the held call.
// The held call then runs as asked.
TEST(SessionBinding, ReadsAndAnExportAskedAfterAHeldCallDoNotWaitForTheUpload) {
  Desk desk;
  TestApp& t = desk.t;
  t.ok("local_email_login", login("owner@gym.lk", "owner-pass"));
  auto upload = upload_in_progress(t);
  ASSERT_TRUE(upload);
  auto enrolment = send(t, "enroll_fingerprint", {{"memberId", desk.member}});
  std::vector<std::future<Answer>> reads;
  for (const char* read : {"app_status", "list_members", "dashboard_summary", "list_packages"}) {
    reads.push_back(send(t, read));
  }
  reads.push_back(send(t, "export_data", {{"path", (t.chosen_dir() / "export.zip").string()}}));
  reads.push_back(send(t, "create_backup", {{"path", (t.chosen_dir() / "copy.db").string()}}));
  for (auto& read : reads) {
    // Only against a hang: before, they waited for the upload, held here.
    ASSERT_EQ(read.wait_for(kHangGuard), std::future_status::ready) << "waited for the upload";
    const Answer got = read.get();
    EXPECT_TRUE(got.ok) << got.json;
  }
  EXPECT_TRUE(still_waiting(enrolment));
  upload.reset();
  EXPECT_TRUE(answer_of(enrolment).ok);
}

namespace {

// HN-1's large upload in progress, an enrolment for HN-2 waiting for it,
// and HN-2 holding three punches of number 10001 for its next upload.
struct EnrolmentBehindAnUpload {
  TestApp t;
  uint16_t port = start_gateway(t);
  TerminalSimulator second;
  std::string member;
  UploadInProgress first;
  std::future<Answer> enrolment;

  explicit EnrolmentBehindAnUpload(TerminalSimulator::Options options = {})
      : second(accepted_terminal(t, port, "HN2", options)), member(writing_calls::member(t)) {
    first = upload_in_progress(t);
    EXPECT_TRUE(first);
    enrolment = send(t, "enroll_fingerprint", {{"memberId", member}, {"deviceSerial", "HN2"}});
    for (const char* time : {"2024-03-01 07:00:00", "2024-03-01 07:10:00", "2024-03-01 07:20:00"}) {
      second.punch("10001", time);
    }
  }

  // Lets HN-1's upload end: the enrolment runs and hands out another number.
  void enrolment_runs() {
    first.reset();
    const Answer got = answer_of(enrolment);
    ASSERT_TRUE(got.ok) << got.json;
    EXPECT_NE(json::parse(got.json)["deviceUserId"], "10001");
  }

  // HN-2's lines are stored as a number of nobody, not as the new member's.
  void lines_stored_as_nobodys() {
    EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM attendance"), 0);
    EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events WHERE match_status = 'UNKNOWN_USER'"), 3);
  }
};

}  // namespace

// A terminal's lines turned away while an enrolment waits (the gateway
// answers 503 after its hold) were in the gateway's hands before the
// enrolment chose a number: their user number is never the new one, so
// their resend does not become the new member's check-ins.
TEST(SessionBinding, ANumberCarriedByAnUploadTurnedAwayIsNotHandedOut) {
  EnrolmentBehindAnUpload e;
  EXPECT_EQ(e.second.upload().status, 503);
  EXPECT_TRUE(e.t.state().gateway->received_numbers.contains("10001"));
  EXPECT_TRUE(still_waiting(e.enrolment));
  e.enrolment_runs();

  EXPECT_EQ(e.second.upload().body, "OK");
  e.lines_stored_as_nobodys();
}

// A terminal's upload waiting for another's to end holds lines the gateway
// already has: an enrolment that runs between the two never hands out
// their user number, which would make the waiting lines the new member's
// check-ins.
TEST(SessionBinding, ANumberCarriedByAnUploadWaitingForItsTurnIsNotHandedOut) {
  // The second upload waits as long as it takes: this case is about what
  // it holds while it waits, not about how long.
  TerminalSimulator::Options patient;
  patient.patience = kHangGuard;
  EnrolmentBehindAnUpload e(patient);
  {
    std::lock_guard lock(e.t.state().gateway->mutex);
    e.t.state().gateway->listen.upload_hold = kHangGuard;
  }
  auto waiting = std::async(std::launch::async, [&e] { return e.second.upload(); });
  // HN-1's upload ends once HN-2's lines are in the gateway's hands, while
  // HN-2's upload still waits for its turn.
  EXPECT_TRUE(wait_until([&] { return e.t.state().gateway->received_numbers.contains("10001"); }, kHangGuard))
      << "the waiting upload's numbers were not noted";
  EXPECT_NE(waiting.wait_for(0s), std::future_status::ready);
  e.enrolment_runs();

  ASSERT_EQ(waiting.wait_for(kHangGuard), std::future_status::ready);
  EXPECT_EQ(waiting.get().body, "OK") << "the waiting upload was turned away";
  e.lines_stored_as_nobodys();
}

namespace {

// One call the page fires, and what it must answer: its JSON, or "" for any
// success.
struct Fired {
  std::string command;
  json args;
  std::string answer = "";
};

// The page fires the calls at once, the owner signed in; after the last
// one the session is `signed_in` (an email, or "" for nobody), and the
// member a `save_member` among them adds is recorded as `saved_by`'s.
struct Order {
  std::string name;
  std::vector<Fired> calls;
  std::string signed_in;
  std::string saved_by = "";
};

const std::string kForbidden = "\"You do not have permission to do this.\"";

std::vector<Order> orders(const std::string& owner, const std::string& run) {
  const Fired new_account{"create_user",
                          {{"input",
                            {{"fullName", "Nadee Desk"},
                             {"email", "nadee@gym.lk"},
                             {"role", "FRONT_DESK"},
                             {"password", "desk-pass"}}}}};
  const Fired own_pin{"update_user", {{"input", {{"id", owner}, {"newPin", "2468"}}}}};
  const Fired manager_signs_in{"local_email_login", login("mgr@gym.lk", "mgr-pass"), "true"};
  const Fired trainer_signs_in{"local_email_login", login("tara@gym.lk", "tara-pass"), "true"};
  const Fired save_member{"save_member", {{"input", {{"fullName", "Sunil Silva"}}}}};
  const Fired lock{"logout", json::object(), "null"};
  const Fired approve{"approve_payroll_run", {{"id", run}}, kForbidden};
  return {
      {"a new account, another user signs in, a save", {new_account, manager_signs_in, save_member}, "mgr@gym.lk",
       "mgr@gym.lk"},
      {"an own PIN, another user signs in, a save", {own_pin, manager_signs_in, save_member}, "mgr@gym.lk",
       "mgr@gym.lk"},
      {"two calls that hash queued, another user signs in, a save",
       {new_account, own_pin, manager_signs_in, save_member}, "mgr@gym.lk", "mgr@gym.lk"},
      {"a new account, another user signs in, a Lock", {new_account, manager_signs_in, lock}, ""},
      {"an own PIN, then a Lock", {own_pin, lock}, ""},
      {"a new account, a Lock, another user signs in, a save", {new_account, lock, manager_signs_in, save_member},
       "mgr@gym.lk", "mgr@gym.lk"},
      {"a new account, a trainer signs in, an approval", {new_account, trainer_signs_in, approve}, "tara@gym.lk"},
      {"a save, an own PIN, a Lock, a save", {save_member, own_pin, lock, {"save_member", save_member.args, kSignInAgain}}, "",
       "owner@gym.lk"},
  };
}

std::string signed_in_email(TestApp& t) {
  const auto user = t.state().session.get();
  if (!user) return "";
  auto conn = t.db();
  return db::text(db::query_row(*conn, "SELECT email FROM users WHERE id = ?1", user->id), 0);
}

}  // namespace

// Calls fired at once run in the order asked relative to every sign-in and
// sign-out, whatever waits in line before them (a call that hashes, two of
// them, a terminal's upload): each runs as the session the calls before it
// leave.
TEST(SessionBinding, CallsFiredAtOnceRunInTheOrderAskedAroundSignInsAndSignOuts) {
  for (const bool uploading : {false, true}) {
    for (std::size_t row = 0; row < orders("", "").size(); ++row) {
      Desk desk;
      TestApp& t = desk.t;
      t.ok("local_email_login", login("owner@gym.lk", "owner-pass"));
      t.ok("create_user",
           {{"input", {{"fullName", "Mala Manager"}, {"email", "mgr@gym.lk"}, {"role", "MANAGER"}, {"password", "mgr-pass"}}}});
      const std::string run = writing_calls::draft_run(t)["run"]["id"];
      const Order order = orders(desk.owner, run)[row];
      SCOPED_TRACE(order.name + (uploading ? ", during an upload" : ""));

      UploadInProgress upload;
      if (uploading) {
        upload = upload_in_progress(t);
        ASSERT_TRUE(upload);
      }
      std::vector<std::future<Answer>> answers;
      for (const Fired& call : order.calls) answers.push_back(send(t, call.command, call.args));
      for (std::size_t i = 0; i < answers.size(); ++i) {
        const Fired& call = order.calls[i];
        SCOPED_TRACE(call.command);
        // What stores a result drawn from punches waits for the upload.
        if (upload && find_command(call.command)->lane == Lane::WriterBetweenUploads) {
          EXPECT_TRUE(still_waiting(answers[i]));
          upload.reset();
        }
        const Answer got = answer_of(answers[i]);
        if (call.answer.empty()) {
          EXPECT_TRUE(got.ok) << got.json;
        } else {
          EXPECT_EQ(got.json, call.answer);
        }
      }
      EXPECT_EQ(signed_in_email(t), order.signed_in);
      auto conn = t.db();
      if (!order.saved_by.empty()) {
        EXPECT_EQ(db::text(db::query_row(*conn,
                                         "SELECT u.email FROM audit_log a JOIN users u ON u.id = a.user_id "
                                         "JOIN members m ON m.id = a.entity_id "
                                         "WHERE a.action = 'CREATE' AND a.entity = 'member' AND m.full_name = ?1",
                                         "Sunil Silva"),
                           0),
                  order.saved_by);
      }
      EXPECT_EQ(db::text(db::query_row(*conn, "SELECT status FROM payroll_runs WHERE id = ?1", run), 0), "DRAFT");
    }
  }
}
