// Where the pages' calls run: never on the caller's thread, reads beside a
// busy writer, and never a read ahead of a write called before it.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/command_lanes.hpp"
#include "core/db_workers.hpp"
#include "db/sql.hpp"
#include "support/test_app.hpp"
#include "users/secrets.hpp"

using namespace ombrelin;
using namespace std::chrono_literals;

namespace {

struct Lanes {
  DbWorkers workers{2};
  CommandLanes lanes{workers.writer(), workers.readers()};
  std::mutex mutex;
  std::vector<std::string> order;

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
  l.lanes.post(Lane::Readers, [&ran] { ran.set_value(std::this_thread::get_id()); });
  auto where = ran.get_future();
  ASSERT_EQ(where.wait_for(10s), std::future_status::ready);
  EXPECT_NE(where.get(), std::this_thread::get_id());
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
  EXPECT_EQ(done.wait_for(100ms), std::future_status::timeout);
  release.set_value();
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(l.order, (std::vector<std::string>{"sign in", "list"}));

  // With no write left, reads go beside each other again. The list counted
  // as a write until just after it answered.
  for (auto until = std::chrono::steady_clock::now() + 10s;
       l.lanes.writes_pending() != 0 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(l.lanes.writes_pending(), 0);
  std::promise<void> first_holds;
  auto first_holding = first_holds.get_future().share();
  std::promise<void> second_ran;
  l.lanes.post(Lane::Readers, [first_holding] { first_holding.wait(); });
  l.lanes.post(Lane::Readers, [&second_ran] { second_ran.set_value(); });
  EXPECT_EQ(second_ran.get_future().wait_for(10s), std::future_status::ready);
  first_holds.set_value();
}

TEST(CommandLanes, WritesRunOneAfterTheOtherInTheOrderOfTheCalls) {
  Lanes l;
  std::promise<void> all_done;
  for (int i = 0; i < 20; ++i) l.lanes.post(Lane::Writer, [&l, i] { l.note(std::to_string(i)); });
  l.lanes.post(Lane::Writer, [&all_done] { all_done.set_value(); });
  ASSERT_EQ(all_done.get_future().wait_for(10s), std::future_status::ready);
  ASSERT_EQ(l.order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(l.order[i], std::to_string(i));
}

TEST(CommandLanes, SignInThenAListSentTogetherSeeTheSession) {
  testing_support::TestApp t;
  const std::string owner = t.add_user("OWNER", "owner");
  {
    auto conn = t.db();
    db::execute(*conn, "UPDATE users SET email = 'owner@example.com', password_hash = ?1 WHERE id = ?2",
                users::hash_secret("Secret-pass-123"), owner);
  }
  // Both sent before either answers, as a page may.
  std::promise<Answer> signed_in;
  std::promise<Answer> listed;
  dispatch(t.app(), "local_email_login", {{"email", "owner@example.com"}, {"password", "Secret-pass-123"}},
           [&signed_in](Answer a) { signed_in.set_value(std::move(a)); });
  dispatch(t.app(), "list_members", nlohmann::json::object(), [&listed](Answer a) { listed.set_value(std::move(a)); });
  EXPECT_TRUE(signed_in.get_future().get().ok);
  const Answer list = listed.get_future().get();
  EXPECT_TRUE(list.ok) << list.json;
}
