// Where the gateway's requests wait: /health and a terminal's poll are
// answered while the database is held by a long command or by another
// program, an upload waiting for the writer still answers all or nothing,
// and a poll that needs the writer gets it once it is free.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "core/clock.hpp"
#include "db/database.hpp"
#include "support/gym_fixture.hpp"
#include "support/terminal_simulator.hpp"

using namespace ombrelin;
using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// Well under the writer's 5 s wait for another program's lock: an answer
// this fast did not wait for the database.
constexpr auto kPromptly = testing_support::kHangGuard;

// Something that keeps every writer out until it is dropped.
using Hold = std::function<std::shared_ptr<void>(TestApp&)>;

std::shared_ptr<void> long_command(TestApp& t) {
  return std::make_shared<db::DbHandle::Locked>(t.state().db->lock());
}

std::shared_ptr<void> another_program(TestApp& t) {
  // Waits its turn like any program would.
  auto other = std::make_shared<db::Connection>((t.data_dir() / db::kDatabaseFileName).string(),
                                                SQLite::OPEN_READWRITE, 10000);
  other->exec("BEGIN IMMEDIATE; UPDATE devices SET name = name;");
  return std::shared_ptr<void>(other.get(), [other](void*) { other->exec("ROLLBACK"); });
}

struct Holder {
  const char* name;
  Hold hold;
};

const Holder kHolders[] = {{"a long command", &long_command}, {"another program", &another_program}};

HttpReply answered_promptly(std::future<HttpReply>& reply, const std::string& what) {
  EXPECT_EQ(reply.wait_for(kPromptly), std::future_status::ready) << what << " waited for the database";
  return reply.get();
}

std::string last_seen(TestApp& t, const std::string& serial) {
  auto conn = t.db();
  auto row = db::query_row(*conn, "SELECT COALESCE(last_seen_at, '') FROM devices WHERE serial_number = ?1", serial);
  return db::text(row, 0);
}

}  // namespace

TEST(GatewayRoutes, HealthAndPollsAreAnsweredWhileTheDatabaseIsHeld) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  auto accepted = accepted_terminal(t, port, "SIM1");
  TerminalSimulator stranger(port, "SIM2");
  ASSERT_EQ(stranger.handshake().status, 200);  // known, never accepted

  struct Request {
    const char* what;
    std::function<HttpReply()> send;
  };
  const Request requests[] = {
      {"/health", [&] { return terminal_request(port, "GET", "/health"); }},
      {"an accepted terminal's poll", [&] { return accepted.poll(); }},
      {"an unaccepted terminal's poll", [&] { return stranger.poll(); }},
  };
  for (const auto& holder : kHolders) {
    auto held = holder.hold(t);
    for (const auto& request : requests) {
      auto reply = std::async(std::launch::async, request.send);
      const HttpReply answer = answered_promptly(reply, std::string(request.what) + " under " + holder.name);
      EXPECT_EQ(answer.status, 200) << request.what << " under " << holder.name;
      EXPECT_EQ(answer.body, "OK") << request.what << " under " << holder.name;
    }
  }
}

TEST(GatewayRoutes, AnUploadThatWaitsForTheWriterStillStoresAllOrNothing) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  auto terminal = accepted_terminal(t, port, "SIM1");
  auto poller = accepted_terminal(t, port, "SIM2");
  terminal.punch("7", "2024-03-05 07:00:00");
  terminal.punch("8", "2024-03-05 07:00:01");
  terminal.punch("9", "2024-03-05 07:00:02");

  auto held = long_command(t);
  auto upload = std::async(std::launch::async, [&] { return terminal.upload(); });
  // Meanwhile the other terminal and the health check get their answers.
  auto poll = std::async(std::launch::async, [&] { return poller.poll(); });
  EXPECT_EQ(answered_promptly(poll, "a poll beside a waiting upload").body, "OK");
  auto health = std::async(std::launch::async, [&] { return terminal_request(port, "GET", "/health"); });
  EXPECT_EQ(answered_promptly(health, "/health beside a waiting upload").body, "OK");
  held.reset();

  const HttpReply stored = upload.get();
  EXPECT_EQ(stored.status, 200);
  EXPECT_EQ(stored.body, "OK");
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), 3);
  EXPECT_EQ(t.shell().events_named("attendance:punch").size(), 3u);
}

TEST(GatewayRoutes, APollAnsweredEarlyNotesTheContactOnceTheWriterIsFree) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  auto terminal = accepted_terminal(t, port, "SIM1");
  {
    auto conn = t.db();
    db::execute(*conn, "UPDATE devices SET last_seen_at = '2020-01-01T00:00:00Z', last_ip = NULL");
  }
  {
    auto held = long_command(t);
    auto poll = std::async(std::launch::async, [&] { return terminal.poll(); });
    EXPECT_EQ(answered_promptly(poll, "a poll").body, "OK");
  }
  EXPECT_TRUE(wait_until([&] { return last_seen(t, "SIM1") != "2020-01-01T00:00:00Z"; }));
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM devices WHERE serial_number = 'SIM1' AND last_ip = '127.0.0.1'"), 1);
}

TEST(GatewayRoutes, APollWithACommandForItWaitsForTheWriterAndTakesTheCommand) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  auto terminal = accepted_terminal(t, port, "SIM1");
  int64_t id = 0;
  {
    auto conn = t.db();
    db::execute(*conn,
                "INSERT INTO device_commands(device_serial, device_user_id, command_type, command_string, created_at) "
                "VALUES ('SIM1', '10001', 'USERINFO', 'DATA UPDATE USERINFO PIN=10001', '2024-05-01T00:00:00Z')");
    id = conn->getLastInsertRowid();
  }
  auto held = long_command(t);
  auto poll = std::async(std::launch::async, [&] { return terminal.poll(); });
  held.reset();
  EXPECT_EQ(poll.get().body, "C:" + std::to_string(id) + ":DATA UPDATE USERINFO PIN=10001");
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_commands WHERE status = 'SENT' AND attempts = 1"), 1);
}

// Every poll answered early is noted, not only a terminal's first: an
// accepted terminal that only polls keeps its last contact fresh, and one
// waiting for acceptance stays on the list to accept while it calls.
TEST(GatewayRoutes, EveryPollAnsweredEarlyNotesTheContactAgain) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  auto accepted = accepted_terminal(t, port, "SIM1");
  TerminalSimulator waiting(port, "SIM2");
  ASSERT_EQ(waiting.handshake().status, 200);
  t.sign_in_as("OWNER");
  for (int round = 1; round <= 3; ++round) {
    // A day and a bit since either was last noted.
    const std::string then = utc_timestamp(std::chrono::system_clock::now() - std::chrono::hours(25));
    {
      auto conn = t.db();
      db::execute(*conn, "UPDATE devices SET last_seen_at = ?1, waiting_seen_at = ?1", then);
    }
    EXPECT_EQ(accepted.poll().body, "OK");
    EXPECT_EQ(waiting.poll().body, "OK");
    EXPECT_TRUE(wait_until([&] { return last_seen(t, "SIM1") != then && last_seen(t, "SIM2") != then; }))
        << "round " << round;
    EXPECT_EQ(t.ok("gateway_overview")["devices"].size(), 2u) << "round " << round;
  }
}
