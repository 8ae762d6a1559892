// The terminal command queue worked off by terminals: hand-out one at a time,
// the reply window and attempt limit, results closing commands and settling
// the enrolment, and forged results that must change nothing.

#include <gtest/gtest.h>

#include "db/sql.hpp"
#include "core/clock.hpp"
#include "support/gym_fixture.hpp"
#include "support/terminal_simulator.hpp"

using namespace ombrelin;
using namespace testing_support;

namespace {

// One device_commands row. return_code and serial are optional because they stay NULL until a
// result arrives or a terminal takes an unbound command.
struct CommandRow {
  std::string status;
  int64_t attempts;
  std::optional<std::string> return_code;
  std::optional<std::string> serial;
};

CommandRow command(TestApp& t, int64_t id) {
  auto conn = t.db();
  auto row = db::query_row(
      *conn, "SELECT status, attempts, return_code, device_serial FROM device_commands WHERE id = ?1", id);
  return {db::text(row, 0), db::integer(row, 1), db::opt_text(row, 2), db::opt_text(row, 3)};
}

// The table name is spliced into the SQL because it switches between biometric_mappings and
// staff_device_users; the number is bound as a parameter.
std::string link_status(TestApp& t, const std::string& table, const std::string& number) {
  auto conn = t.db();
  auto row = db::query_row(*conn, "SELECT fingerprint_status FROM " + table + " WHERE device_user_id = ?1", number);
  return db::text(row, 0);
}

// Moves the command's last hand-out back by the given seconds, as if that
// much time had passed.
void age_command(TestApp& t, int64_t id, int seconds) {
  // strftime with 'now' and a modifier such as "-61 seconds" writes a UTC time 61 seconds in the
  // past into sent_at.
  auto conn = t.db();
  db::execute(*conn, "UPDATE device_commands SET sent_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now', ?1) WHERE id = ?2",
              "-" + std::to_string(seconds) + " seconds", id);
}

// Inserts straight into the queue without going through enrolment. A nullopt serial leaves the
// command unbound, and status is left to the column default, which the tests read as PENDING. The
// new rowid is the id sent in "C:<id>:".
int64_t queue(TestApp& t, const std::optional<std::string>& serial, const std::string& type, const std::string& text,
              const std::string& number = "10001") {
  auto conn = t.db();
  db::execute(*conn,
              "INSERT INTO device_commands(device_serial, device_user_id, command_type, command_string, created_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5)",
              serial, number, type, text, now_timestamp());
  return conn->getLastInsertRowid();
}

}  // namespace

// enroll_fingerprint queues USERINFO and then ENROLL_FP for device user 10001 on SIM1. Each poll
// hands out one due command in id order as "C:<id>:<text>" and answers "OK" when none is due. A
// successful USERINFO result leaves the link PENDING; a successful ENROLL_FP result completes the
// command and marks the link ENROLLED.
TEST(CommandQueue, EnrolmentTravelsToTheTerminalAndItsResultSettlesTheLink) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  auto terminal = accepted_terminal(t, port, "SIM1");
  const auto member = add_member(t, "Nimal Perera", "M-0001");

  auto result = t.ok("enroll_fingerprint", {{"memberId", member}});
  EXPECT_EQ(result.dump(), R"({"deviceUserId":"10001","deviceSerial":"SIM1"})");
  EXPECT_EQ(link_status(t, "biometric_mappings", "10001"), "PENDING");
  int64_t userinfo = 0, enroll = 0;
  {
    auto conn = t.db();
    auto rows = db::statement(*conn,
                              "SELECT id, command_type, command_string, status, device_serial, member_id "
                              "FROM device_commands ORDER BY id");
    ASSERT_TRUE(rows.executeStep());
    userinfo = db::integer(rows, 0);
    EXPECT_EQ(db::text(rows, 1), "USERINFO");
    EXPECT_EQ(db::text(rows, 2), "DATA UPDATE USERINFO PIN=10001\tName=Nimal Perera\tPri=0");
    EXPECT_EQ(db::text(rows, 3), "PENDING");
    EXPECT_EQ(db::text(rows, 4), "SIM1");
    EXPECT_EQ(db::text(rows, 5), member);
    ASSERT_TRUE(rows.executeStep());
    enroll = db::integer(rows, 0);
    EXPECT_EQ(db::text(rows, 1), "ENROLL_FP");
    EXPECT_EQ(db::text(rows, 2), "ENROLL_FP PIN=10001\tFID=1\tRETRY=3\tOVERWRITE=1");
    EXPECT_FALSE(rows.executeStep());
  }
  // The enrolment command is queued right after USERINFO, so their ids are consecutive and
  // USERINFO goes out first.
  EXPECT_EQ(enroll, userinfo + 1);

  auto reply = terminal.poll();
  EXPECT_EQ(reply.headers["content-type"], "text/plain; charset=utf-8");
  EXPECT_EQ(reply.body, "C:" + std::to_string(userinfo) + ":DATA UPDATE USERINFO PIN=10001\tName=Nimal Perera\tPri=0");
  EXPECT_EQ(terminal.poll().body, "C:" + std::to_string(enroll) + ":ENROLL_FP PIN=10001\tFID=1\tRETRY=3\tOVERWRITE=1");
  EXPECT_EQ(terminal.poll().body, "OK");
  // Handing a command out marks it SENT and counts one attempt.
  EXPECT_EQ(command(t, enroll).status, "SENT");
  EXPECT_EQ(command(t, enroll).attempts, 1);

  EXPECT_EQ(terminal.report("ID=" + std::to_string(userinfo) + "&Return=0&CMD=DATA\n").body, "OK");
  EXPECT_EQ(link_status(t, "biometric_mappings", "10001"), "PENDING");  // USERINFO settles no link
  EXPECT_EQ(terminal.report("ID=" + std::to_string(enroll) + "&Return=0&CMD=ENROLL_FP\n").body, "OK");
  EXPECT_EQ(link_status(t, "biometric_mappings", "10001"), "ENROLLED");
  EXPECT_EQ(command(t, enroll).status, "COMPLETED");
  EXPECT_EQ(command(t, enroll).return_code, "0");
  auto events = t.shell().events_named("device:command");
  ASSERT_EQ(events.size(), 2u);
  // Both results raised a device:command event; the second carries the enrolment's id, type,
  // device user and return code "0".
  EXPECT_EQ(events[1].payload.dump(), R"({"deviceUserId":"10001","id":)" + std::to_string(enroll) +
                                          R"(,"ok":true,"returnCode":"0","type":"ENROLL_FP"})");
  // A later report for a closed command changes nothing.
  EXPECT_EQ(terminal.report("ID=" + std::to_string(enroll) + "&Return=5").body, "OK");
  EXPECT_EQ(command(t, enroll).status, "COMPLETED");
  EXPECT_EQ(t.shell().events_named("device:command").size(), 2u);
}

// The command has no serial, so SIM1 takes it. The report is parsed despite spaces around "=", "&"
// and a trailing CRLF, and Return -1 fails both the command and the staff link. The link's missing
// serial is filled with SIM1, and the event reports ok false.
TEST(CommandQueue, AFailedEnrolmentMarksTheLinkFailedAndFillsAMissingSerial) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  auto terminal = accepted_terminal(t, port, "SIM1");
  const auto coach = t.add_user("TRAINER", "coach");
  link_staff_number(t, coach, "31", "PENDING");  // no serial yet
  const int64_t id = queue(t, std::nullopt, "ENROLL_FP", "ENROLL_FP PIN=31\tFID=1\tRETRY=3\tOVERWRITE=1", "31");
  EXPECT_EQ(terminal.poll().body.rfind("C:" + std::to_string(id) + ":", 0), 0u);
  terminal.report(" ID = " + std::to_string(id) + " & Return = -1 \r\n");
  EXPECT_EQ(command(t, id).status, "FAILED");
  EXPECT_EQ(command(t, id).return_code, "-1");
  EXPECT_EQ(link_status(t, "staff_device_users", "31"), "FAILED");
  {
    auto conn = t.db();
    EXPECT_EQ(db::text(db::query_row(*conn, "SELECT device_serial FROM staff_device_users"), 0), "SIM1");
  }
  EXPECT_EQ(t.shell().events_named("device:command").at(0).payload["ok"], false);
}

// Sent commands are not handed out again while they are inside the reply window: at 55 seconds old
// the poll answers "OK", and at 61 seconds the command comes back. Each hand-out adds one attempt,
// up to 5. Once the fifth attempt has timed out, the next poll gives up with NO_REPLY, and the
// link stays PENDING.
TEST(CommandQueue, AnUnansweredCommandReturnsAfterTheReplyWindowAtMostFiveTimes) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  auto terminal = accepted_terminal(t, port, "SIM1");
  const auto member = add_member(t, "Nimal Perera", "M-0001");
  link_member_number(t, member, "10001", "PENDING");
  const int64_t first = queue(t, "SIM1", "ENROLL_FP", "ENROLL_FP PIN=10001\tFID=1\tRETRY=3\tOVERWRITE=1");
  const int64_t second = queue(t, "SIM1", "USERINFO", "DATA UPDATE USERINFO PIN=10001\tName=X\tPri=0");

  EXPECT_EQ(terminal.poll().body.rfind("C:" + std::to_string(first) + ":", 0), 0u);
  // Within the window the next command comes, then nothing.
  EXPECT_EQ(terminal.poll().body.rfind("C:" + std::to_string(second) + ":", 0), 0u);
  // Both commands are now SENT and inside the window, so nothing is due.
  EXPECT_EQ(terminal.poll().body, "OK");
  // Closing the second leaves only the first able to come back.
  terminal.report("ID=" + std::to_string(second) + "&Return=0");
  age_command(t, first, 55);  // still inside the window
  EXPECT_EQ(terminal.poll().body, "OK");
  for (int attempt = 2; attempt <= 5; ++attempt) {
    age_command(t, first, 61);
    EXPECT_EQ(terminal.poll().body.rfind("C:" + std::to_string(first) + ":", 0), 0u) << attempt;
    EXPECT_EQ(command(t, first).attempts, attempt);
  }
  // Just after the fifth hand-out the command is inside the window again, so this poll gets
  // nothing.
  EXPECT_EQ(terminal.poll().body, "OK");
  EXPECT_EQ(command(t, first).status, "SENT");
  age_command(t, first, 61);
  // The next poll of any accepted terminal gives up on it.
  auto other = accepted_terminal(t, port, "SIM2");
  EXPECT_EQ(other.poll().body, "OK");
  EXPECT_EQ(command(t, first).status, "FAILED");
  EXPECT_EQ(command(t, first).return_code, "NO_REPLY");
  EXPECT_EQ(command(t, first).attempts, 5);
  EXPECT_EQ(link_status(t, "biometric_mappings", "10001"), "PENDING");
  EXPECT_TRUE(t.shell().events_named("device:command").size() == 1u);  // only the USERINFO result
}

// A command bound to a serial reaches only that terminal. An unbound one goes to the first
// accepted terminal that polls, and it is bound to that terminal's serial, here SIM-B. A terminal
// that only made the handshake, or that only ever polled, gets "OK" and leaves the command
// PENDING.
TEST(CommandQueue, CommandsReachAcceptedTerminalsOnlyAndAnUnboundOneGoesToTheFirstThatPolls) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  TerminalSimulator stranger(port, "ROGUE");
  stranger.handshake();
  auto a = accepted_terminal(t, port, "SIM-A");
  auto b = accepted_terminal(t, port, "SIM-B");
  const int64_t for_a = queue(t, "SIM-A", "DELETE_USER", "DATA DELETE USERINFO PIN=1", "1");
  const int64_t unbound = queue(t, std::nullopt, "DELETE_USER", "DATA DELETE USERINFO PIN=2", "2");

  EXPECT_EQ(stranger.poll().body, "OK");
  EXPECT_EQ(command(t, unbound).status, "PENDING");
  // Nor one nobody accepted whose very first contact is a poll.
  TerminalSimulator newcomer(port, "NEWCOMER");
  EXPECT_EQ(newcomer.poll().body, "OK");
  EXPECT_EQ(command(t, unbound).status, "PENDING");
  EXPECT_EQ(b.poll().body, "C:" + std::to_string(unbound) + ":DATA DELETE USERINFO PIN=2");
  EXPECT_EQ(command(t, unbound).serial, "SIM-B");
  EXPECT_EQ(b.poll().body, "OK");
  // SIM-B's earlier polls left SIM-A's command waiting for SIM-A.
  EXPECT_EQ(a.poll().body, "C:" + std::to_string(for_a) + ":DATA DELETE USERINFO PIN=1");
  EXPECT_EQ(a.poll().body, "OK");
  // A poll without a serial touches nothing.
  EXPECT_EQ(terminal_request(port, "GET", "/iclock/getrequest").body, "OK");
}

// A result changes a command only when it comes from the accepted terminal that holds it and the
// command is SENT. Every forged post is still answered "OK", like a real result, while both
// commands, the link and the event list stay as they were. The holder's genuine report afterwards
// completes the command.
TEST(CommandQueue, ForgedOrMisdirectedResultsChangeNothing) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  auto holder = accepted_terminal(t, port, "SIM1");
  auto neighbour = accepted_terminal(t, port, "SIM2");
  TerminalSimulator stranger(port, "ROGUE");
  stranger.handshake();
  const auto member = add_member(t, "Nimal Perera", "M-0001");
  link_member_number(t, member, "10001", "PENDING");
  const int64_t sent = queue(t, "SIM1", "ENROLL_FP", "ENROLL_FP PIN=10001\tFID=1\tRETRY=3\tOVERWRITE=1");
  const int64_t pending = queue(t, "SIM1", "ENROLL_FP", "ENROLL_FP PIN=10001\tFID=1\tRETRY=3\tOVERWRITE=1");
  // One poll hands out only the first command, so pending stays PENDING and has never been handed
  // out.
  ASSERT_EQ(holder.poll().body.rfind("C:" + std::to_string(sent) + ":", 0), 0u);
  {
    auto conn = t.db();
    db::execute(*conn, "UPDATE device_commands SET status = 'PENDING' WHERE id = ?1", pending);
  }
  const std::string ok_sent = "ID=" + std::to_string(sent) + "&Return=0";
  const std::string ok_pending = "ID=" + std::to_string(pending) + "&Return=0";
  struct Case {
    const char* name;
    std::string target;
    std::string body;
  };
  const Case forged[] = {
      {"no serial", "/iclock/devicecmd", ok_sent},
      {"a terminal nobody accepted", "/iclock/devicecmd?SN=ROGUE", ok_sent},
      {"an accepted terminal that was not handed the command", "/iclock/devicecmd?SN=SIM2", ok_sent},
      {"a command not handed out yet", "/iclock/devicecmd?SN=SIM1", ok_pending},
      {"an id not in the queue", "/iclock/devicecmd?SN=SIM1", "ID=99999&Return=0"},
      {"no readable id", "/iclock/devicecmd?SN=SIM1", "Return=0\nID=abc"},
  };
  for (const auto& c : forged) {
    EXPECT_EQ(terminal_request(port, "POST", c.target, c.body).body, "OK") << c.name;
    EXPECT_EQ(command(t, sent).status, "SENT") << c.name;
    EXPECT_EQ(command(t, pending).status, "PENDING") << c.name;
    EXPECT_EQ(link_status(t, "biometric_mappings", "10001"), "PENDING") << c.name;
  }
  EXPECT_TRUE(t.shell().events_named("device:command").empty());
  EXPECT_EQ(holder.report(ok_sent).body, "OK");
  EXPECT_EQ(command(t, sent).status, "COMPLETED");
}
