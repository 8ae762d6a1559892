// Where the pages' calls run: never on the caller's thread, reads beside a
// busy writer, and never a read ahead of a write called before it. A
// command is on the writer's lane only when it writes, or when the table
// says why.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/command_lanes.hpp"
#include "core/db_workers.hpp"
#include "db/sql.hpp"
#include "db/statement_cache.hpp"
#include "support/gym_fixture.hpp"
#include "support/test_app.hpp"
#include "terminals/terminal_registry.hpp"
#include "users/secrets.hpp"
#include "writing_calls.hpp"

using namespace ombrelin;
using namespace std::chrono_literals;

namespace {

// A private set of lanes over fresh workers. Calls note into `order` from whichever thread runs
// them, and the tests then check the sequence.
struct Lanes {
  // Declared before `lanes`, which is built from these workers' executors. Members are built in
  // declaration order and destroyed in reverse, so the workers outlive the lanes.
  DbWorkers workers{2};
  CommandLanes lanes{workers.writer(), workers.readers(), workers.hashing()};
  std::mutex mutex;
  std::vector<std::string> order;

  // Locked because calls on the readers' and the writer's threads may note at the same time.
  void note(const std::string& what) {
    std::lock_guard lock(mutex);
    order.push_back(what);
  }
};

}  // namespace

TEST(CommandLanes, AReadRunsWhileTheWriterIsBusyWithTheGateway) {
  Lanes l;
  std::promise<void> release;
  auto released = release.get_future().share();
  // Work of the gateway's, not a call: it holds the writer's thread.
  post_quietly(l.workers.writer(), [released] { released.wait(); });
  std::promise<std::thread::id> ran;
  // Had reads shared the writer's thread, this could not run until `release` is set, and the wait
  // below would time out.
  l.lanes.post(Lane::Readers, [&ran] { ran.set_value(std::this_thread::get_id()); });
  auto where = ran.get_future();
  // kHangGuard bounds every wait, so a lane that never runs fails the test instead of hanging it.
  ASSERT_EQ(where.wait_for(testing_support::kHangGuard), std::future_status::ready);
  EXPECT_NE(where.get(), std::this_thread::get_id());
  // Lets the held writer's task return before `l` goes out of scope.
  release.set_value();
}

TEST(CommandLanes, AReadCalledAfterAWriteWaitsForIt) {
  Lanes l;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> read_done;
  l.lanes.post(Lane::Writer, [&l, released] {
    released.wait();
    l.note("sign in");
  });
  l.lanes.post(Lane::Readers, [&l, &read_done] {
    l.note("list");
    read_done.set_value();
  });
  auto done = read_done.get_future();
  // 100 ms with no answer shows the read is held behind the blocked write, not merely slow to be
  // scheduled.
  EXPECT_EQ(done.wait_for(100ms), std::future_status::timeout);
  release.set_value();
  ASSERT_EQ(done.wait_for(testing_support::kHangGuard), std::future_status::ready);
  // Reading `order` without the mutex is ordered by the promise: the read set read_done after
  // noting, and the write noted first.
  EXPECT_EQ(l.order, (std::vector<std::string>{"sign in", "list"}));

  // With no write left, reads go beside each other again. The list counted
  // as a write until just after it answered.
  for (auto until = std::chrono::steady_clock::now() + testing_support::kHangGuard;
       l.lanes.writes_pending() != 0 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(1ms);
  }
  // Waits on the write count rather than sleeping for a fixed time, because the count drops only
  // after the answer.
  ASSERT_EQ(l.lanes.writes_pending(), 0);
  std::promise<void> first_holds;
  auto first_holding = first_holds.get_future().share();
  std::promise<void> second_ran;
  l.lanes.post(Lane::Readers, [first_holding] { first_holding.wait(); });
  // Runs while the first read still blocks on first_holding; with reads queued one at a time it
  // would wait until the guard ran out.
  l.lanes.post(Lane::Readers, [&second_ran] { second_ran.set_value(); });
  EXPECT_EQ(second_ran.get_future().wait_for(testing_support::kHangGuard), std::future_status::ready);
  first_holds.set_value();
}

// A read called after a write (an export after a save) waits for it, but
// then runs on a read thread: however long it takes, the writer's thread is
// free for the terminals' uploads and the desk's writes.
TEST(CommandLanes, AReadCalledAfterAWriteNeverHoldsTheWritersThread) {
  Lanes l;
  std::promise<void> save;
  auto saved = save.get_future().share();
  std::promise<std::thread::id> writer;
  // The save holds the writer's thread until `save` is set.
  l.lanes.post(Lane::Writer, [saved, &writer] {
    saved.wait();
    writer.set_value(std::this_thread::get_id());
  });
  std::promise<void> finish_export;
  auto export_finishes = finish_export.get_future().share();
  std::promise<std::thread::id> exporting;
  // Posted after the save, so it starts only once the save is done.
  l.lanes.post(Lane::Readers, [export_finishes, &exporting] {
    exporting.set_value(std::this_thread::get_id());
    export_finishes.wait();
  });
  save.set_value();
  auto export_thread = exporting.get_future();
  ASSERT_EQ(export_thread.wait_for(testing_support::kHangGuard), std::future_status::ready);
  // Different thread ids: the export, though held behind the save, ran on a read thread.
  EXPECT_NE(export_thread.get(), writer.get_future().get());

  std::promise<void> desk;
  // Posted while the export still blocks. Had the export taken the writer's thread, this would
  // time out.
  l.lanes.post(Lane::Writer, [&desk] { desk.set_value(); });
  EXPECT_EQ(desk.get_future().wait_for(testing_support::kHangGuard), std::future_status::ready) << "the export held the writer's thread";
  finish_export.set_value();
}

TEST(CommandLanes, WritesRunOneAfterTheOtherInTheOrderOfTheCalls) {
  Lanes l;
  std::promise<void> all_done;
  for (int i = 0; i < 20; ++i) l.lanes.post(Lane::Writer, [&l, i] { l.note(std::to_string(i)); });
  // Posted last on the same lane, so it runs after all 20. Its promise also orders the unlocked
  // reads of `order` below.
  l.lanes.post(Lane::Writer, [&all_done] { all_done.set_value(); });
  ASSERT_EQ(all_done.get_future().wait_for(testing_support::kHangGuard), std::future_status::ready);
  ASSERT_EQ(l.order.size(), 20u);
  // Each index must hold its own number: one out of place means writes ran out of call order or
  // overlapped.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(l.order[i], std::to_string(i));
}

TEST(CommandLanes, SignInThenAListSentTogetherSeeTheSession) {
  testing_support::TestApp t;
  const std::string owner = t.add_user("OWNER", "owner");
  {
    auto conn = t.db();
    // Stores a known hash so the sign-in below succeeds with this email and password.
    db::execute(*conn, "UPDATE users SET email = 'owner@example.com', password_hash = ?1 WHERE id = ?2",
                users::hash_secret("Secret-pass-123"), owner);
  }
  // Both sent before either answers, as a page may.
  std::promise<Answer> signed_in;
  std::promise<Answer> listed;
  dispatch(t.app(), "local_email_login", {{"email", "owner@example.com"}, {"password", "Secret-pass-123"}},
           [&signed_in](Answer a) { signed_in.set_value(std::move(a)); });
  // Posted before the sign-in answers. It must run after the sign-in to see its session.
  dispatch(t.app(), "list_members", nlohmann::json::object(), [&listed](Answer a) { listed.set_value(std::move(a)); });
  EXPECT_TRUE(signed_in.get_future().get().ok);
  const Answer list = listed.get_future().get();
  // The answer's json is printed on failure to show why the list was refused.
  EXPECT_TRUE(list.ok) << list.json;
}

namespace {

// A call that hashes, held in its hashing stage until released; its second
// stage notes `stored` on the writer's thread.
struct HeldHash {
  // Set by the test to let the hashing stage return.
  std::promise<void> release;
  // Built from `release`, which is declared just above and so is constructed first; reordering
  // these members would use an unconstructed promise.
  std::shared_future<void> released = release.get_future().share();
  // Set as the hashing stage starts, so the test can tell the call is mid-hash before posting
  // more.
  std::promise<void> hashing;

  // Captures this and `l` by reference: both the HeldHash and the Lanes must outlive the call.
  // `signs_in` tells the lanes whether later writes depend on this call.
  void post(Lanes& l, const std::string& stored, bool signs_in) {
    l.lanes.post_hashing(
        [this, &l, stored]() -> CommandLanes::Finish {
          hashing.set_value();
          released.wait();
          // The Finish returned here is the second stage, which notes `stored`.
          return [&l, stored] { l.note(stored); };
        },
        signs_in);
  }
};

// Posts a call that notes "later"; the future tells when it has run.
std::future<void> post_later(Lanes& l, Lane lane, bool ends_session) {
  // Held in a shared_ptr so the posted copy keeps the promise alive after this function returns
  // the future.
  auto ran = std::make_shared<std::promise<void>>();
  l.lanes.post(
      lane,
      [&l, ran] {
        l.note("later");
        ran->set_value();
      },
      ends_session);
  return ran->get_future();
}

// Waits until every call posted so far has answered.
void settle(Lanes& l) {
  // Polls the count of outstanding writes every millisecond, up to kHangGuard.
  for (auto until = std::chrono::steady_clock::now() + testing_support::kHangGuard;
       l.lanes.writes_pending() != 0 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(1ms);
  }
  // A fatal failure here leaves only this helper; the calling test then goes on to its own checks.
  ASSERT_EQ(l.lanes.writes_pending(), 0);
}

}  // namespace

TEST(HashingLane, TheWritersThreadRunsOtherWorkWhileACallHashes) {
  for (const bool signs_in : {false, true}) {
    SCOPED_TRACE(signs_in ? "signing in" : "an account call");
    Lanes l;
    HeldHash hash;
    hash.post(l, "stored", signs_in);
    // The call is now blocked mid-hash, on the hashing executor rather than the writer's thread.
    ASSERT_EQ(hash.hashing.get_future().wait_for(testing_support::kHangGuard), std::future_status::ready);
    // A terminal's upload step goes to the writer's thread as it is.
    std::promise<void> upload_step;
    // Posted straight to the writer's thread, bypassing the lanes. It must run while the hash is
    // still held, for both kinds of call.
    post_quietly(l.workers.writer(), [&upload_step] { upload_step.set_value(); });
    EXPECT_EQ(upload_step.get_future().wait_for(testing_support::kHangGuard), std::future_status::ready);
    hash.release.set_value();
    settle(l);
    // Only the hashed call notes; the upload step sets its promise only.
    EXPECT_EQ(l.order, std::vector<std::string>{"stored"});
  }
}

// Which calls made while a call hashes wait for its second stage: every read
// (it must see what that call stores), after a sign-in every write too (it
// runs as whoever signs in), and a sign-out (the call before it runs in the
// session it was asked in); other writes go ahead.
TEST(HashingLane, CallsMadeWhileOneHashesWaitWhereTheyDependOnIt) {
  // `waits` says whether the later call must stay unrun until the hashing stage is released. For
  // example, {false, Writer, false, false}: an ordinary write after an account call runs at once,
  // so "later" is noted before "stored".
  const struct {
    bool signs_in;
    Lane later;
    bool ends_session;
    bool waits;
  } cases[] = {
      {false, Lane::Readers, false, true},
      {false, Lane::Writer, false, false},
      {false, Lane::Writer, true, true},
      {true, Lane::Readers, false, true},
      {true, Lane::Writer, false, true},
      {true, Lane::Writer, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.signs_in ? "sign-in, " : "account call, ") +
                 (c.later == Lane::Readers ? "then a read" : c.ends_session ? "then a sign-out" : "then a write"));
    Lanes l;
    HeldHash hash;
    hash.post(l, "stored", c.signs_in);
    ASSERT_EQ(hash.hashing.get_future().wait_for(testing_support::kHangGuard), std::future_status::ready);
    auto ran = post_later(l, c.later, c.ends_session);
    if (c.waits) {
      // Still unrun after 100 ms while the hash is held shows it depends on the hashed call.
      EXPECT_EQ(ran.wait_for(100ms), std::future_status::timeout);
      hash.release.set_value();
      ASSERT_EQ(ran.wait_for(testing_support::kHangGuard), std::future_status::ready);
      settle(l);
      EXPECT_EQ(l.order, (std::vector<std::string>{"stored", "later"}));
    } else {
      // Runs while the hash is still held, so its note must come first.
      ASSERT_EQ(ran.wait_for(testing_support::kHangGuard), std::future_status::ready);
      hash.release.set_value();
      settle(l);
      EXPECT_EQ(l.order, (std::vector<std::string>{"later", "stored"}));
    }
  }
}

// A sign-in held behind another call that hashes holds back every call made
// after it as it would running: none overtakes it while it waits its turn.
TEST(HashingLane, ASignInWaitingBehindAnotherCallThatHashesHoldsBackTheCallsAfterIt) {
  const struct {
    const char* what;
    Lane lane;
    bool ends_session;
  } cases[] = {
      {"a write", Lane::Writer, false},
      {"a sign-out", Lane::Writer, true},
      {"a write between uploads", Lane::WriterBetweenUploads, false},
      {"a read", Lane::Readers, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Lanes l;
    HeldHash first;
    HeldHash sign_in;
    // The first call is mid-hash; the sign-in is posted behind it, and then the later call behind
    // the sign-in.
    first.post(l, "first stored", false);
    ASSERT_EQ(first.hashing.get_future().wait_for(testing_support::kHangGuard), std::future_status::ready);
    sign_in.post(l, "signed in", true);
    auto ran = post_later(l, c.lane, c.ends_session);
    first.release.set_value();
    // The sign-in starts hashing only once the first call is released, since calls that hash go
    // one at a time.
    ASSERT_EQ(sign_in.hashing.get_future().wait_for(testing_support::kHangGuard), std::future_status::ready);
    // The first call has stored and the sign-in is now hashing; the later call must still wait for
    // the sign-in's store.
    EXPECT_EQ(ran.wait_for(100ms), std::future_status::timeout);
    sign_in.release.set_value();
    ASSERT_EQ(ran.wait_for(testing_support::kHangGuard), std::future_status::ready);
    settle(l);
    // The same order for every lane in the table, the WriterBetweenUploads lane included.
    EXPECT_EQ(l.order, (std::vector<std::string>{"first stored", "signed in", "later"}));
  }
}

TEST(HashingLane, CallsThatHashGoOneAtATimeAndTheCallsHeldBehindEachKeepTheirTurn) {
  Lanes l;
  HeldHash first;
  HeldHash second;
  std::promise<void> second_hashing_seen;
  first.post(l, "first stored", false);
  std::promise<void> first_read;
  l.lanes.post(Lane::Readers, [&l, &first_read] {
    l.note("read after first");
    first_read.set_value();
  });
  l.lanes.post_hashing(
      [&l, &second]() -> CommandLanes::Finish {
        l.note("second hashes");
        second.hashing.set_value();
        second.released.wait();
        return [&l] { l.note("second stored"); };
      },
      false);
  std::promise<void> last_read;
  l.lanes.post(Lane::Readers, [&l, &last_read] {
    l.note("read after second");
    last_read.set_value();
  });
  auto second_hashing = second.hashing.get_future();
  // The second waits while the first is still to store.
  EXPECT_EQ(second_hashing.wait_for(100ms), std::future_status::timeout);
  first.release.set_value();
  ASSERT_EQ(second_hashing.wait_for(testing_support::kHangGuard), std::future_status::ready);
  second.release.set_value();
  ASSERT_EQ(last_read.get_future().wait_for(testing_support::kHangGuard), std::future_status::ready);
  ASSERT_EQ(first_read.get_future().wait_for(testing_support::kHangGuard), std::future_status::ready);
  settle(l);
  ASSERT_EQ(l.order.size(), 5u);
  EXPECT_EQ(l.order[0], "first stored");
  // The read between the two runs on a read thread once the first has
  // stored, beside the second (it may end before or after the second's
  // store); the second hashes only after the first has stored, and the read
  // made after the second only once the second has stored.
  const auto at = [&l](const std::string& what) {
    // The index of `what` in `order`; a missing note gives order.size().
    return std::find(l.order.begin(), l.order.end(), what) - l.order.begin();
  };
  // Above 0 means after "first stored", which the earlier check placed at index 0.
  EXPECT_GT(at("read after first"), 0);
  EXPECT_GT(at("second hashes"), 0);
  EXPECT_GT(at("second stored"), at("second hashes"));
  EXPECT_GT(at("read after second"), at("second stored"));
}

TEST(HashingLane, ACallAnsweredWhileHashingOrFailingThereLetsTheHeldCallsGoOn) {
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "throws" : "answers while hashing");
    Lanes l;
    std::promise<void> release;
    auto released = release.get_future().share();
    l.lanes.post_hashing(
        [released, throws]() -> CommandLanes::Finish {
          released.wait();
          if (throws) throw std::runtime_error("hashing failed");
          // An empty Finish: there is no second stage to run.
          return {};
        },
        true);
    std::promise<void> later_ran;
    l.lanes.post(Lane::Writer, [&later_ran] { later_ran.set_value(); });
    release.set_value();
    // The later write must run whether the hashing stage returned empty or threw. settle then
    // checks that no write stays counted as pending.
    EXPECT_EQ(later_ran.get_future().wait_for(testing_support::kHangGuard), std::future_status::ready);
    settle(l);
  }
}

namespace {

using nlohmann::json;
using testing_support::TestApp;
using namespace writing_calls;

// Notes whether the writer's connection runs a statement that writes (not
// merely BEGIN or COMMIT) while it lives; the statements' own verdict, so a
// write that changes no row counts too.
class WriteWatch {
 public:
  explicit WriteWatch(TestApp& t) : t_(t) {
    auto conn = t_.db();
    // SQLITE_TRACE_STMT calls on_statement as each statement starts on this connection, with
    // `this` as context.
    sqlite3_trace_v2(conn->getHandle(), SQLITE_TRACE_STMT, &on_statement, this);
  }
  ~WriteWatch() {
    auto conn = t_.db();
    // Clears the trace, so no callback reaches this object once it is destroyed.
    sqlite3_trace_v2(conn->getHandle(), 0, nullptr, nullptr);
  }
  WriteWatch(const WriteWatch&) = delete;
  WriteWatch& operator=(const WriteWatch&) = delete;

  bool wrote() const { return wrote_.load(); }

 private:
  static int on_statement(unsigned, void* self, void* statement, void*) {
    // sqlite3_stmt_readonly is true for transaction control such as BEGIN and COMMIT. Those
    // therefore do not count, while an UPDATE matching no row does.
    if (!sqlite3_stmt_readonly(static_cast<sqlite3_stmt*>(statement))) static_cast<WriteWatch*>(self)->wrote_ = true;
    return 0;
  }

  TestApp& t_;
  // Atomic because the trace fires on whichever thread runs the statement, while the test reads it
  // from its own thread.
  std::atomic<bool> wrote_{false};
};

// A terminal that has shaken hands from 127.0.0.5 and waits for the owner.
std::string waiting_terminal(TestApp& t, const std::string& serial) {
  {
    // Records a handshake for `serial` from 127.0.0.5. The block closes `sql` and `conn` before
    // device_id runs.
    auto conn = t.db();
    ombrelin::db::StatementCache sql(*conn);
    ombrelin::terminals::touch_device(sql, ombrelin::terminals::accepted_terminals(*conn), serial, "127.0.0.5");
  }
  return testing_support::device_id(t, serial);
}

std::string accepted_terminal(TestApp& t, const std::string& serial) {
  // Returns the serial rather than the device id, because the fingerprint calls name terminals by
  // deviceSerial.
  t.ok("accept_device", {{"id", waiting_terminal(t, serial)}, {"address", "127.0.0.5"}});
  return serial;
}

// A plan sold to a new member, not paid yet.
json unpaid_sale(TestApp& t) {
  const std::string plan = package(t);
  // payNow false leaves the sale unpaid. The answer carries the subscriptionId that
  // cancel_subscription uses.
  return t.ok("assign_package", {{"input", {{"memberId", member(t)}, {"packageId", plan}, {"payNow", false}}}});
}

struct WriterCase {
  // Sets up whatever the call needs, then returns only the call whose writes are watched.
  std::function<Call(TestApp&)> prepare;
  // Made before the gym is set up (and nobody signed in), not on a gym
  // whose owner is signed in.
  bool before_setup = false;
};

// One call of every command on the writer's lane that states no reason,
// made so that it does its work.
const std::vector<WriterCase>& writer_cases() {
  // Built once on first use. The setup in each entry runs before WriteWatch is installed, so only
  // the returned call's statements count.
  static const std::vector<WriterCase> all = {
      {[](TestApp& t) {
         staff(t);
         // Signs out so the login is a real sign-in of the staff member just added.
         t.sign_out();
         return Call{"local_email_login", {{"email", "tara@gym.lk"}, {"password", "tara-pass"}}};
       }},
      {[](TestApp&) {
         return Call{"create_user", {{"input",
                                      {{"fullName", "Dilani Desk"},
                                       {"email", "dilani@gym.lk"},
                                       {"role", "FRONT_DESK"},
                                       {"password", "desk-pass"}}}}};
       }},
      {[](TestApp& t) { return Call{"update_user", {{"input", {{"id", staff(t)}, {"role", "FRONT_DESK"}}}}}; }},
      {[](TestApp&) {
         // Marked before_setup below, so it runs on an app with no owner signed in.
         return Call{"complete_setup", {{"input", setup_input(4370)}}};
       },
       true},
      {[](TestApp&) { return Call{"save_member", {{"input", {{"fullName", "Nimal"}}}}}; }},
      {[](TestApp& t) { return Call{"set_member_status", {{"id", member(t)}, {"status", "SUSPENDED"}}}; }},
      {[](TestApp& t) {
         return Call{"set_member_photo", {{"id", member(t)}, {"photo", "data:image/png;base64,iVBORw0KGgo="}}};
       }},
      {[](TestApp& t) { return Call{"reissue_member_card", {{"id", member(t)}}}; }},
      {[](TestApp&) {
         return Call{"save_package",
                     {{"input", {{"name", "Weekly"}, {"price", 900}, {"durationValue", 7}, {"durationUnit", "DAYS"}}}}};
       }},
      {[](TestApp& t) {
         const std::string plan = package(t);
         return Call{"assign_package",
                     {{"input", {{"memberId", member(t)}, {"packageId", plan}, {"payNow", true}, {"method", "CASH"}}}}};
       }},
      {[](TestApp& t) {
         return Call{"add_charge",
                     {{"input", {{"memberId", member(t)}, {"description", "Towel"}, {"amount", 250}, {"payNow", false}}}}};
       }},
      {[](TestApp& t) { return Call{"mark_payment_paid", {{"id", pending_charge(t, member(t))}, {"method", "CARD"}}}; }},
      {[](TestApp& t) {
         return Call{"void_payment", {{"id", pending_charge(t, member(t))}, {"reason", "Entered twice"}}};
       }},
      {[](TestApp& t) {
         return Call{"cancel_subscription", {{"id", unpaid_sale(t)["subscriptionId"]}, {"reason", "Moved away"}}};
       }},
      {[](TestApp& t) { return Call{"save_receipt_design", {{"design", t.ok("get_receipt_design")}}}; }},
      {[](TestApp& t) { return Call{"manual_check_in", {{"memberId", member(t)}}}; }},
      {[](TestApp& t) {
         return Call{"qr_check_in", {{"code", t.ok("get_member", {{"id", member(t)}})["cardCode"]}}};
       }},
      {[](TestApp& t) { return Call{"rename_device", {{"id", waiting_terminal(t, "SIM1")}, {"name", "Front door"}}}; }},
      {[](TestApp& t) { return Call{"accept_device", {{"id", waiting_terminal(t, "SIM1")}, {"address", "127.0.0.5"}}}; }},
      {[](TestApp& t) { return Call{"dismiss_device", {{"id", waiting_terminal(t, "SIM1")}}}; }},
      {[](TestApp& t) {
         return Call{"enroll_fingerprint", {{"memberId", member(t)}, {"deviceSerial", accepted_terminal(t, "SIM1")}}};
       }},
      {[](TestApp& t) { return Call{"link_device_user", {{"memberId", member(t)}, {"deviceUserId", "909"}}}; }},
      {[](TestApp& t) {
         const std::string id = member(t);
         t.ok("link_device_user", {{"memberId", id}, {"deviceUserId", "909"}});
         return Call{"remove_fingerprint", {{"memberId", id}, {"deleteFromDevice", false}}};
       }},
      {[](TestApp& t) {
         t.ok("enroll_fingerprint", {{"memberId", member(t)}, {"deviceSerial", accepted_terminal(t, "SIM1")}});
         // The enrolment above queued a device command; the first one listed is the one cancelled.
         return Call{"cancel_device_command", {{"id", t.ok("list_device_commands").at(0)["id"]}}};
       }},
      {[](TestApp& t) {
         return Call{"enroll_staff_fingerprint", {{"userId", staff(t)}, {"deviceSerial", accepted_terminal(t, "SIM1")}}};
       }},
      {[](TestApp& t) { return Call{"link_staff_device_user", {{"userId", staff(t)}, {"deviceUserId", "31"}}}; }},
      {[](TestApp& t) {
         const std::string id = staff(t);
         t.ok("link_staff_device_user", {{"userId", id}, {"deviceUserId", "31"}});
         return Call{"remove_staff_fingerprint", {{"userId", id}, {"deleteFromDevice", false}}};
       }},
      {[](TestApp& t) { return Call{"save_attendance_correction", correction(staff(t))}; }},
      {[](TestApp& t) {
         t.ok("save_attendance_correction", correction(staff(t)));
         auto conn = t.db();
         return Call{"delete_attendance_correction",
                     {{"id", ombrelin::db::text(ombrelin::db::query_row(*conn, "SELECT id FROM staff_attendance_corrections"), 0)}}};
       }},
      {[](TestApp& t) {
         return Call{"save_salary_config", {{"userId", staff(t)}, {"config", payroll_fixture::monthly_config(4'000'000)}}};
       }},
      {[](TestApp&) {
         return Call{"save_payroll_month_rules", {{"period", "2024-05"}, {"enableBonuses", true}, {"bonusMultiplier", 150}}};
       }},
      {[](TestApp& t) {
         t.ok("save_salary_config", {{"userId", staff(t)}, {"config", payroll_fixture::monthly_config(4'000'000)}});
         // The first seven characters of local_today give the current YYYY-MM period.
         return Call{"create_payroll_run", {{"period", ombrelin::local_today().substr(0, 7)}}};
       }},
      {[](TestApp& t) { return Call{"recalculate_payroll_run", {{"id", draft_run(t)["run"]["id"]}}}; }},
      {[](TestApp& t) {
         return Call{"update_payslip",
                     {{"id", draft_run(t)["payslips"][0]["id"]}, {"bonusCents", 5'000}, {"deductionCents", 1'000}}};
       }},
      {[](TestApp& t) { return Call{"approve_payroll_run", {{"id", draft_run(t)["run"]["id"]}}}; }},
      {[](TestApp& t) {
         const json id = draft_run(t)["run"]["id"];
         t.ok("approve_payroll_run", {{"id", id}});
         return Call{"mark_payroll_paid", {{"id", id}, {"method", "BANK_TRANSFER"}}};
       }},
      {[](TestApp& t) { return Call{"void_payroll_run", {{"id", draft_run(t)["run"]["id"]}, {"reason", "Wrong month"}}}; }},
      {[](TestApp& t) { return Call{"update_settings", {{"input", t.ok("get_settings")}}}; }},
      {[](TestApp& t) { return Call{"save_opening_hours", {{"days", t.ok("get_opening_hours")}}}; }},
      {[](TestApp& t) {
         const auto copy = t.chosen_dir() / "other-gym.db";
         // A separate app writes the backup file, so there is a copy on disk for this app to
         // restore.
         TestApp other;
         other.sign_in_as("OWNER");
         other.ok("create_backup", {{"path", copy.string()}});
         return Call{"restore_backup", {{"path", copy.string()}}};
       },
       true},
  };
  return all;
}

}  // namespace

TEST(WriterLane, EveryCommandOnItWritesOrTheTableSaysWhy) {
  std::set<std::string> shown_writing;
  for (const WriterCase& c : writer_cases()) {
    TestApp t;
    // Every case gets a fresh app, so nothing one command wrote carries into the next.
    if (!c.before_setup) t.sign_in_as("OWNER");
    const Call call = c.prepare(t);
    SCOPED_TRACE(call.command);
    const CommandSpec* spec = find_command(call.command);
    ASSERT_NE(spec, nullptr);
    // Any lane other than Readers counts as the writer's, WriterBetweenUploads included.
    EXPECT_NE(spec->lane, Lane::Readers) << "only commands on the writer's lanes need a case here";
    bool wrote = false;
    {
      // Scoped to this one call; the destructor clears the trace before the next case.
      WriteWatch watch(t);
      t.ok(call.command, call.args);
      wrote = watch.wrote();
    }
    EXPECT_TRUE(wrote) << call.command << " ran on the writer's lane and only read";
    // Only commands seen writing are recorded, so a case that only read does not excuse its
    // command in the check below.
    if (wrote) shown_writing.insert(call.command);
  }
  for (const CommandSpec& spec : command_table()) {
    // A command on a writer's lane is skipped only when its lane_reason is filled in; every other
    // one must have a case above that wrote.
    if (spec.lane == Lane::Readers || !spec.lane_reason.empty()) continue;
    EXPECT_TRUE(shown_writing.contains(std::string(spec.name)))
        << spec.name << " is on the writer's lane: show it writing here, say in the command table why it "
        << "stays there without writing, or move it to the readers' lane";
  }
}
