// The fingerprint machines screen's commands: the gateway overview, a
// restart, renaming a terminal, and the command list with cancelling.

#include <gtest/gtest.h>

#include <regex>

#include "db/sql.hpp"
#include "core/clock.hpp"
#include "gateway/lan_address.hpp"
#include "support/gym_fixture.hpp"
#include "support/terminal_simulator.hpp"

using namespace ombrelin;
using namespace testing_support;

namespace {

// Writes a DELETE_USER command row straight into device_commands, with no device serial, device
// user '1' and the given member, user and status. It returns the new row's id so tests can cancel
// it or find it in the list.
int64_t queue(TestApp& t, const std::optional<std::string>& member_id, const std::optional<std::string>& user_id,
              const std::string& status = "PENDING") {
  auto conn = t.db();
  db::execute(*conn,
              "INSERT INTO device_commands(device_serial, device_user_id, member_id, user_id, command_type, "
              "command_string, status, created_at) VALUES (NULL, '1', ?1, ?2, 'DELETE_USER', "
              "'DATA DELETE USERINFO PIN=1', ?3, ?4)",
              member_id, user_id, status, now_timestamp());
  // The id is read on the same connection that ran the insert, so it belongs to this row.
  return conn->getLastInsertRowid();
}

}  // namespace

// Before the gateway starts, the overview reports STOPPED on port 0 with no devices. Afterwards it
// lists the accepted SIM1 and the unaccepted ROGUE, which was only heard from. The pending and
// enrolled counts are drawn from four commands and five number links, each in a different status.
TEST(GatewayOverview, ShowsTheStatusTerminalsAndCounts) {
  TestApp t;
  t.sign_in_as("FRONT_DESK");
  auto overview = t.ok("gateway_overview");
  EXPECT_EQ(overview["status"].dump(), R"({"state":"STOPPED","port":0,"message":"Not started","startedAt":null})");
  EXPECT_EQ(overview["devices"].dump(), "[]");

  const uint16_t port = start_gateway(t);
  accepted_terminal(t, port, "SIM1");
  TerminalSimulator(port, "ROGUE").handshake();
  const auto member = add_member(t, "Nimal Perera", "M-0001");
  link_member_number(t, member, "1", "LINKED");
  link_member_number(t, add_member(t, "B", "M-0002"), "2", "ENROLLED");
  link_member_number(t, add_member(t, "C", "M-0003"), "3", "PENDING");
  link_member_number(t, add_member(t, "D", "M-0004"), "4", "FAILED");
  link_staff_number(t, t.add_user("TRAINER", "coach"), "5", "ENROLLED");
  queue(t, member, std::nullopt, "PENDING");
  queue(t, member, std::nullopt, "SENT");
  queue(t, member, std::nullopt, "COMPLETED");
  queue(t, member, std::nullopt, "CANCELLED");

  // The helpers above can leave another user signed in, so the desk role is set again before the
  // check that must run under it.
  t.sign_in_as("FRONT_DESK");
  overview = t.ok("gateway_overview");
  const auto& status = overview["status"];
  EXPECT_EQ(status["state"], "RUNNING");
  EXPECT_EQ(status["port"], port);
  EXPECT_EQ(status["message"], "Listening on port " + std::to_string(port));
  EXPECT_TRUE(status["startedAt"].is_string());
  const auto& lan = overview["lanAddress"];
  // A host with no usable interface may report no LAN address. Any address it does report must not
  // be a loopback one.
  EXPECT_TRUE(lan.is_null() || (lan.is_string() && lan.get<std::string>().rfind("127.", 0) != 0));
  ASSERT_EQ(overview["devices"].size(), 2u);
  const auto& first = overview["devices"][0];
  EXPECT_EQ(first["serialNumber"], "SIM1");
  EXPECT_EQ(first["name"], "Fingerprint machine 1");
  EXPECT_EQ(first["lastIp"], "127.0.0.1");
  EXPECT_EQ(first["accepted"], true);
  EXPECT_EQ(overview["devices"][1]["accepted"], false);
  std::vector<std::string> keys;
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  // Key order is compared, so the device JSON must keep its fields in this order. Reordering them
  // in the output breaks the test.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "serialNumber", "name", "lastSeenAt", "lastIp", "accepted", "waitingIp"}));
  EXPECT_EQ(overview["pendingCommands"], 2);
  EXPECT_EQ(overview["enrolledMembers"], 2);
  // The same call is refused for a trainer.
  t.sign_in_as("TRAINER");
  EXPECT_EQ(t.err("gateway_overview"), "You do not have permission to do this.");
}

// With only a loopback endpoint, or with none, there is no LAN address. The no-argument form
// depends on the machine running the test, so it is checked only when it yields a value.
TEST(GatewayOverview, LanAddressIsNeverALoopbackOne) {
  using boost::asio::ip::udp;
  const auto loopback = udp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), 80);
  EXPECT_EQ(gateway::lan_address({loopback}), std::nullopt);
  EXPECT_EQ(gateway::lan_address({}), std::nullopt);
  if (auto address = gateway::lan_address()) {
    EXPECT_TRUE(std::regex_match(*address, std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << *address;
    EXPECT_NE(address->rfind("127.", 0), 0u);
    EXPECT_NE(*address, "0.0.0.0");
  }
}

// A desk user may not restart the gateway, but a manager may. Once the held connection is
// released, the new instance takes the same port, answers /health again and reports that it is
// listening.
TEST(GatewayOverview, RestartKeepsThePortAndAnswersAgainSoon) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  t.sign_in_as("FRONT_DESK");
  EXPECT_EQ(t.err("restart_gateway"), "You do not have permission to do this.");
  t.sign_in_as("MANAGER");
  {
    // The new instance waits for the database lock, so the interim status
    // stays visible.
    auto conn = t.db();
    EXPECT_TRUE(t.ok("restart_gateway").is_null());
    EXPECT_EQ(gateway_status(t).message, "Restarting");
    EXPECT_EQ(gateway_status(t).port, port);
  }
  // The restart finishes asynchronously, so both checks poll rather than read once.
  EXPECT_TRUE(
      wait_until([&] { return terminal_request(port, "GET", "/health").body == "OK"; }));
  ASSERT_TRUE(wait_until([&] { return gateway_status(t).message == "Listening on port " + std::to_string(port); }));
}

// Leading and trailing spaces are trimmed from the name, and a name of only whitespace is refused.
// An unknown id still succeeds. The two RENAME audit rows come from the good rename and the
// unknown-id rename; the refused blank name adds none.
TEST(GatewayDevices, RenameTrimsTheNameAndAuditsEvenAnUnknownId) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  TerminalSimulator(port, "SIM1").handshake();
  t.sign_in_as("MANAGER");
  const auto id = device_id(t, "SIM1");
  EXPECT_TRUE(t.ok("rename_device", {{"id", id}, {"name", "  Front door  "}}).is_null());
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM devices WHERE name = 'Front door'"), 1);
  EXPECT_EQ(t.err("rename_device", {{"id", id}, {"name", " \t "}}), "Enter a name for the machine.");
  EXPECT_TRUE(t.ok("rename_device", {{"id", "nope"}, {"name", "Back door"}}).is_null());
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM audit_log WHERE action = 'RENAME' AND entity = 'device'"), 2);
  t.sign_in_as("FRONT_DESK");
  EXPECT_EQ(t.err("rename_device", {{"id", id}, {"name", "X"}}), "You do not have permission to do this.");
}

// There are 150 commands in all, and only the newest 100 come back, newest id first. The row at
// index 99 is exactly 99 ids below the newest. The staff command shows its user's name, and a
// command with neither member nor user shows null.
TEST(GatewayDevices, ListsTheNewestHundredCommandsAndCancelsOnlyOpenOnes) {
  TestApp t;
  t.sign_in_as("FRONT_DESK");
  const auto member = add_member(t, "Nimal Perera", "M-0001");
  const auto coach = t.add_user("TRAINER", "coach");
  for (int i = 0; i < 148; ++i) queue(t, std::nullopt, std::nullopt);
  const int64_t staff_command = queue(t, std::nullopt, coach);
  const int64_t member_command = queue(t, member, std::nullopt, "SENT");
  auto list = t.ok("list_device_commands");
  ASSERT_EQ(list.size(), 100u);
  EXPECT_EQ(list[0]["id"], member_command);
  EXPECT_EQ(list[0]["memberName"], "Nimal Perera");
  EXPECT_EQ(list[1]["memberName"], "Test coach");
  EXPECT_TRUE(list[2]["memberName"].is_null());
  EXPECT_EQ(list[99]["id"], member_command - 99);
  std::vector<std::string> keys;
  for (auto it = list[0].begin(); it != list[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "deviceSerial", "deviceUserId", "memberName", "commandType", "status",
                                            "attempts", "returnCode", "createdAt", "completedAt"}));

  // The member command was SENT and the staff command was PENDING. Cancelling a COMPLETED command
  // or an unknown id is not an error, but it changes nothing. Afterwards the newest row keeps
  // COMPLETED and the two open ones read CANCELLED with a completion time. Cancelling writes
  // nothing to the audit log.
  EXPECT_TRUE(t.ok("cancel_device_command", {{"id", member_command}}).is_null());
  EXPECT_TRUE(t.ok("cancel_device_command", {{"id", staff_command}}).is_null());
  const int64_t done = queue(t, member, std::nullopt, "COMPLETED");
  EXPECT_TRUE(t.ok("cancel_device_command", {{"id", done}}).is_null());
  EXPECT_TRUE(t.ok("cancel_device_command", {{"id", 999999}}).is_null());
  list = t.ok("list_device_commands");
  EXPECT_EQ(list[0]["status"], "COMPLETED");
  EXPECT_EQ(list[1]["status"], "CANCELLED");
  EXPECT_TRUE(list[1]["completedAt"].is_string());
  EXPECT_EQ(list[2]["status"], "CANCELLED");
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM audit_log"), 0);
}

// After cancelling, the terminal's poll gets the bare OK, with no command in it.
TEST(GatewayDevices, ACancelledCommandIsNeverHandedOut) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  auto terminal = accepted_terminal(t, port, "SIM1");
  const int64_t id = queue(t, std::nullopt, std::nullopt);
  t.ok("cancel_device_command", {{"id", id}});
  EXPECT_EQ(terminal.poll().body, "OK");
}
