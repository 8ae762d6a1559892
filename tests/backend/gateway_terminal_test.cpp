// Terminals talking to the real gateway over loopback: the handshake and the
// registry, acceptance, and the attendance-log upload from the first punch
// to the events.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <mutex>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "backup/database_copy.hpp"
#include "core/crypto.hpp"
#include "core/clock.hpp"
#include "core/db_workers.hpp"
#include "db/meta.hpp"
#include "db/statement_cache.hpp"
#include "gateway/handlers.hpp"
#include "terminals/terminal_acceptance.hpp"
#include "terminals/terminal_registry.hpp"
#include "users/secrets.hpp"
#include "payroll_fixture.hpp"
#include "support/gym_fixture.hpp"
#include "support/process.hpp"
#include "support/terminal_simulator.hpp"

using namespace ombrelin;
using namespace testing_support;

namespace {

std::vector<nlohmann::ordered_json> punch_events(TestApp& t) {
  std::vector<nlohmann::ordered_json> payloads;
  for (auto& e : t.shell().events_named("attendance:punch")) payloads.push_back(e.payload);
  return payloads;
}

// Loopback addresses standing for other hosts on the gym's network (all of
// 127/8 reaches the loopback interface).
std::string host(int n) { return "127.0.0." + std::to_string(n); }
std::string address(int group, int n) { return "127.0." + std::to_string(group) + "." + std::to_string(n); }

// A terminal's contact at `at`, noted as the gateway notes it; true when it
// was registered now.
bool contact_at(TestApp& t, const std::string& serial, const std::string& address,
                std::chrono::system_clock::time_point at) {
  auto conn = t.db();
  db::StatementCache sql(*conn);
  return terminals::touch_device(sql, terminals::accepted_terminals(*conn), serial, address, at);
}

}  // namespace

TEST(TerminalHandshake, AnswersTheOptionBlockAndRegistersTheTerminal) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  TerminalSimulator terminal(port, "SIM1");
  auto reply = terminal.handshake();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.headers["content-type"], "text/plain; charset=utf-8");
  EXPECT_EQ(reply.body,
            "GET OPTION FROM: SIM1\nATTLOGStamp=None\nOPERLOGStamp=9999\nATTPHOTOStamp=None\nErrorDelay=30\nDelay=10\n"
            "TransTimes=00:00;14:05\nTransInterval=1\nTransFlag=TransData AttLog\nRealtime=1\nEncrypt=None\n");
  {
    auto conn = t.db();
    auto row = db::query_row(*conn,
                             "SELECT name, last_ip, last_seen_at = created_at AND created_at = updated_at FROM devices "
                             "WHERE serial_number = 'SIM1'");
    EXPECT_EQ(db::text(row, 0), "Fingerprint machine 1");
    EXPECT_EQ(db::text(row, 1), "127.0.0.1");
    EXPECT_EQ(db::integer(row, 2), 1);
  }
  // The pages heard of it once: a known terminal shaking hands again within a
  // few seconds is not announced again.
  terminal.handshake();
  auto seen = t.shell().events_named("device:seen");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].payload.dump(), R"({"isNew":true,"serial":"SIM1"})");

  // Names count rows, whatever the earlier ones are called by now; serials
  // differing in case are different terminals.
  {
    auto conn = t.db();
    db::execute(*conn, "UPDATE devices SET name = 'Front door'");
  }
  TerminalSimulator(port, "sim1").handshake();
  TerminalSimulator(port, "SIM3", {.aspx = true, .lower_case_serial_key = true}).handshake();
  EXPECT_EQ(count_rows(t,
                       "SELECT COUNT(*) FROM devices WHERE serial_number = 'sim1' AND name = "
                       "'Fingerprint machine 2'"),
            1);
  EXPECT_EQ(count_rows(t,
                       "SELECT COUNT(*) FROM devices WHERE serial_number = 'SIM3' AND name = "
                       "'Fingerprint machine 3'"),
            1);
}

TEST(TerminalHandshake, WithoutSerialAnswersOkAndRecordsNothing) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  for (const char* target : {"/iclock/cdata?options=all", "/iclock/cdata?SN=%20%20", "/iclock/cdata.aspx"}) {
    auto reply = terminal_request(port, "GET", target);
    EXPECT_EQ(reply.body, "OK") << target;
  }
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM devices"), 0);
  EXPECT_TRUE(t.shell().events_named("device:seen").empty());
}

TEST(TerminalHandshake, BeforeSetupSendsTheBlockButRegistersNothing) {
  TestApp t;  // no gym: the server would not run, so the handler is called directly
  auto reply = gateway::handle_terminal_handshake(t.app(), "10.0.0.5", {{"SN", "SIM1"}});
  EXPECT_EQ(reply.body, gateway::option_block("SIM1"));
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM devices"), 0);
  EXPECT_EQ(t.shell().events_named("device:seen").at(0).payload.dump(), R"({"isNew":false,"serial":"SIM1"})");
}

TEST(TerminalHandshake, DatabaseRefusingWritesGivesTheFailureReplyAndNoEvent) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  {
    auto conn = t.db();
    db::execute(*conn, "CREATE TRIGGER no_devices BEFORE INSERT ON devices BEGIN SELECT RAISE(FAIL, 'read only'); END");
  }
  auto reply = TerminalSimulator(port, "SIM1").handshake();
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.body, "ERROR");
  EXPECT_TRUE(t.shell().events_named("device:seen").empty());
}

TEST(TerminalUpload, CountsOnlyOnceTheTerminalIsAcceptedAndMatchesEveryKindOfPerson) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  const auto member = add_member(t, "Nimal Perera", "M-0001");
  add_plan(t, member, "2024-03-01", "2024-03-31");
  link_member_number(t, member, "101");
  const auto staff = t.add_user("TRAINER", "coach");
  link_staff_number(t, staff, "201");

  TerminalSimulator terminal(port, "SIM1");
  ASSERT_EQ(terminal.handshake().status, 200);
  terminal.punch("101", "2024-03-05 07:00:00");
  terminal.punch("201", "2024-03-05 07:30:00");
  terminal.punch("999", "2024-03-05 07:45:00");
  auto reply = terminal.upload();
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.body, "ERROR");
  EXPECT_EQ(terminal.kept(), 3u);  // the terminal keeps its logs
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), 0);

  t.sign_in_as("FRONT_DESK");
  EXPECT_EQ(t.err("accept_device", {{"id", device_id(t, "SIM1")}, {"address", "127.0.0.1"}}),
            "You do not have permission to do this.");
  t.sign_in_as("MANAGER");
  EXPECT_EQ(t.err("accept_device", {{"id", "nope"}, {"address", "127.0.0.1"}}), "Fingerprint machine not found.");
  EXPECT_EQ(shown_address(t, "SIM1"), "127.0.0.1");
  EXPECT_TRUE(t.ok("accept_device", {{"id", device_id(t, "SIM1")}, {"address", "127.0.0.1"}}).is_null());
  EXPECT_EQ(count_rows(t,
                       "SELECT COUNT(*) FROM audit_log WHERE action = 'ACCEPT' AND entity = 'device' AND details = "
                       "'SIM1 at 127.0.0.1'"),
            1);

  reply = terminal.upload();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "OK");
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), 3);
  auto events = punch_events(t);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["kind"], "CHECKED_IN");
  EXPECT_EQ(events[0]["accessStatus"], "OK");
  EXPECT_EQ(events[0]["memberName"], "Nimal Perera");
  EXPECT_EQ(events[0]["memberCode"], "M-0001");
  EXPECT_EQ(events[0]["planEnd"], "2024-03-31");
  EXPECT_EQ(events[0]["scannedAt"], "2024-03-05T07:00:00");
  EXPECT_EQ(events[1]["kind"], "STAFF");
  EXPECT_EQ(events[1]["staffUserId"], staff);
  EXPECT_EQ(events[1]["staffName"], "Test coach");
  EXPECT_EQ(events[2].dump(),
            R"({"kind":"UNKNOWN_USER","scannedAt":"2024-03-05T07:45:00","method":"FINGERPRINT","deviceUserId":"999",)"
            R"("memberId":null,"memberName":null,"memberCode":null,"accessStatus":null,"planEnd":null,)"
            R"("staffUserId":null,"staffName":null})");
  {
    auto conn = t.db();
    auto row = db::query_row(*conn,
                             "SELECT e.match_status, a.method, a.device_serial, a.external_event_id = e.id "
                             "FROM device_events e JOIN attendance a ON a.id = e.attendance_id "
                             "WHERE e.device_user_id = '101'");
    EXPECT_EQ(db::text(row, 0), "MATCHED");
    EXPECT_EQ(db::text(row, 1), "FINGERPRINT");
    EXPECT_EQ(db::text(row, 2), "SIM1");
    EXPECT_EQ(db::integer(row, 3), 1);
    // The raw punch id is the hash of serial, newline and line.
    EXPECT_EQ(db::scalar_integer(*conn, "SELECT COUNT(*) FROM device_events WHERE id = ?1",
                                 crypto::sha256_hex("SIM1\n999\t2024-03-05 07:45:00\t0\t1\t0\t0\t0")),
              1);
    EXPECT_EQ(db::scalar_integer(*conn,
                                 "SELECT COUNT(*) FROM device_events e JOIN staff_attendance s ON s.id = "
                                 "e.attendance_id WHERE e.device_user_id = '201' AND s.first_in = "
                                 "'2024-03-05T07:30:00' AND s.last_out IS NULL"),
              1);
    EXPECT_EQ(db::scalar_integer(*conn,
                                 "SELECT COUNT(*) FROM device_events WHERE device_user_id = '999' AND "
                                 "match_status = 'UNKNOWN_USER' AND attendance_id IS NULL"),
              1);
  }

  // The same batch again is absorbed.
  t.shell().clear_events();
  terminal.punch("101", "2024-03-05 07:00:00");
  terminal.punch("201", "2024-03-05 07:30:00");
  terminal.punch("999", "2024-03-05 07:45:00");
  EXPECT_EQ(terminal.upload().body, "OK");
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), 3);
  EXPECT_TRUE(punch_events(t).empty());

  // A second scan of the member inside the window, and the staff member's
  // last punch of the day.
  terminal.punch("101", "2024-03-05 07:01:30");
  terminal.punch("201", "2024-03-05 16:00:00");
  EXPECT_EQ(terminal.upload().body, "OK");
  events = punch_events(t);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["kind"], "DUPLICATE");
  EXPECT_TRUE(events[0]["accessStatus"].is_null());
  EXPECT_EQ(events[0]["memberId"], member);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM attendance"), 1);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events WHERE match_status = 'DUPLICATE'"), 1);
  EXPECT_EQ(count_rows(t,
                       "SELECT COUNT(*) FROM staff_attendance WHERE first_in = '2024-03-05T07:30:00' AND "
                       "last_out = '2024-03-05T16:00:00'"),
            1);
}

TEST(TerminalUpload, ReadsEveryTerminalMannerAlike) {
  const TerminalSimulator::Options manners[] = {
      {},
      {.aspx = true},
      {.crlf = true},
      {.trailing_tabs = true},
      {.lower_case_serial_key = true},
      {.body_pieces = 3},
      {.aspx = true, .crlf = true, .trailing_tabs = true, .lower_case_serial_key = true, .body_pieces = 4},
  };
  for (const auto& manner : manners) {
    TestApp t;
    const uint16_t port = start_gateway(t);
    auto terminal = accepted_terminal(t, port, "SIM1", manner);
    terminal.punch("7", "2024-03-05 07:00:00");
    terminal.punch("8", "2024-03-05 07:00:01");
    terminal.punch("9", "2024-03-05 07:00:02");
    auto reply = terminal.upload();
    EXPECT_EQ(reply.body, "OK");
    EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events WHERE device_serial = 'SIM1'"), 3);
    EXPECT_EQ(punch_events(t).size(), 3u);
  }
}

TEST(TerminalUpload, KeepsGoodLinesDropsOtherTablesAndIgnoresRepeatsInOneBody) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  auto terminal = accepted_terminal(t, port, "SIM1");
  auto reply = terminal_request(port, "POST", "/iclock/cdata?SN=SIM1&table=ATTLOG",
                                "1\t2024-03-05 07:00:00\t0\n"
                                "junk\n"
                                "2\t2024-02-30 07:00:00\t0\n"
                                "3\t2024-03-05 07:00:00\t0\n"
                                "3\t2024-03-05 07:00:00\t0\n");
  EXPECT_EQ(reply.body, "OK");
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), 2);
  EXPECT_EQ(punch_events(t).size(), 2u);

  EXPECT_EQ(terminal.upload_table("OPERLOG", "OPLOG 4\t0\t2024-03-05 07:00:00\t0\t0\t0\t0\n").body, "OK");
  EXPECT_EQ(terminal_request(port, "POST", "/iclock/cdata?SN=SIM1", "9\t2024-03-05 07:00:00\n").body, "OK");
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), 2);
  EXPECT_EQ(terminal_request(port, "POST", "/iclock/cdata?SN=SIM1&table=attlog", "9\t2024-03-05 07:00:00\n").body,
            "OK");
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), 3);
  // Spaces around the serial give the same raw punch ids.
  EXPECT_EQ(terminal_request(port, "POST", "/iclock/cdata?SN=%20SIM1%20&table=ATTLOG", "9\t2024-03-05 07:00:00\n").body,
            "OK");
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), 3);
  // No serial: acknowledged, nothing touched.
  EXPECT_EQ(terminal_request(port, "POST", "/iclock/cdata?table=ATTLOG", "5\t2024-03-05 07:00:00\n").body, "OK");
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), 3);
}

TEST(TerminalUpload, IsAllOrNothingAndTheResentBatchIsStoredWhole) {
  // A failure injected at each step of the batch in turn.
  const char* failures[] = {
      "BEFORE INSERT ON device_events WHEN NEW.device_user_id = '11'",
      "BEFORE INSERT ON device_events WHEN NEW.device_user_id = '14'",
      "BEFORE INSERT ON attendance",
      "BEFORE INSERT ON staff_attendance",
      // The raw punch is written once, with its outcome, after the check-in.
      "BEFORE INSERT ON device_events WHEN NEW.match_status = 'MATCHED' AND NEW.device_user_id = '12'",
  };
  for (const char* failure : failures) {
    TestApp t;
    const uint16_t port = start_gateway(t);
    auto terminal = accepted_terminal(t, port, "SIM1");
    const auto member = add_member(t, "Nimal Perera", "M-0001");
    link_member_number(t, member, "12");
    link_staff_number(t, t.add_user("TRAINER", "coach"), "13");
    {
      auto conn = t.db();
      db::execute(*conn,
                  std::string("CREATE TRIGGER refuse ") + failure + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    terminal.punch("11", "2024-03-05 07:00:00");
    terminal.punch("12", "2024-03-05 07:00:01");
    terminal.punch("13", "2024-03-05 07:00:02");
    terminal.punch("14", "2024-03-05 07:00:03");
    auto reply = terminal.upload();
    EXPECT_EQ(reply.status, 503) << failure;
    EXPECT_EQ(reply.body, "ERROR");
    EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), 0) << failure;
    EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM attendance"), 0) << failure;
    EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM staff_attendance"), 0) << failure;
    EXPECT_TRUE(punch_events(t).empty());
    // The terminal was still noted as seen.
    EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM devices WHERE last_seen_at IS NOT NULL"), 1);

    {
      auto conn = t.db();
      db::execute(*conn, "DROP TRIGGER refuse");
    }
    ASSERT_EQ(terminal.kept(), 4u);
    EXPECT_EQ(terminal.upload().body, "OK");
    EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), 4);
    EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM attendance"), 1);
    EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM staff_attendance"), 1);
    EXPECT_EQ(punch_events(t).size(), 4u);
  }
}

namespace {

// Punches of one number, five minutes apart from 2024-03-01 05:00, one step's
// worth of lines times `steps`; the first line of the second step comes 30 s
// after the last of the first, inside the repeat window.
// The time of the i-th of those punches, with `separator` between the day
// and the time of day (" " as the terminal sends it, "T" as it is stored).
std::string step_punch_time(std::size_t i, char separator = ' ') {
  const std::size_t minutes = 300 + 5 * i - (i >= gateway::AttlogUpload::kLinesPerStep ? 5 : 0);
  const int seconds = i == gateway::AttlogUpload::kLinesPerStep ? 30 : 0;
  char time[32];
  std::snprintf(time, sizeof time, "2024-03-%02zu%c%02zu:%02zu:%02d", 1 + minutes / 1440, separator,
                minutes / 60 % 24, minutes % 60, seconds);
  return time;
}

void punch_steps(TerminalSimulator& terminal, const std::string& number, std::size_t steps) {
  const std::size_t lines = steps * gateway::AttlogUpload::kLinesPerStep;
  for (std::size_t i = 0; i < lines; ++i) terminal.punch(number, step_punch_time(i));
}

// The members' check-ins recorded from the terminal before the desk's one
// (ordered as they were stored), and in all.
std::pair<int64_t, int64_t> terminal_checkins_around_the_desk(TestApp& t) {
  return {count_rows(t, "SELECT COUNT(*) FROM attendance WHERE method = 'FINGERPRINT' AND rowid < "
                        "(SELECT rowid FROM attendance WHERE method = 'MANUAL')"),
          count_rows(t, "SELECT COUNT(*) FROM attendance WHERE method = 'FINGERPRINT'")};
}

}  // namespace

// A desk check-in asked while a terminal's upload runs waits for one step,
// not for the whole upload: it is stored right after the step that was
// running, and answered before the terminal is.
TEST(TerminalUpload, ADeskCheckInAskedDuringALargeUploadIsStoredBetweenItsSteps) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  auto terminal = accepted_terminal(t, port, "SIM1");
  link_member_number(t, add_member(t, "Nimal Perera", "M-0001"), "12");
  const std::string desk_member = add_member(t, "Asha Fernando", "M-0002");
  punch_steps(terminal, "12", 3);

  std::mutex mutex;
  std::vector<std::string> answered;
  std::atomic<bool> asked{false};
  // Asked once the first step's punches are announced, while the upload
  // still has two steps to go; from a thread of the desk's own, as the
  // window asks.
  t.shell().set_on_emit([&] {
    if (asked || t.shell().events_named("attendance:punch").empty() || asked.exchange(true)) return;
    std::thread desk([&] {
      dispatch(t.app(), "manual_check_in", {{"memberId", desk_member}}, [&](Answer a) {
        std::lock_guard lock(mutex);
        answered.push_back(a.ok ? "desk" : "desk failed: " + a.json);
      });
    });
    desk.join();
  });
  const auto reply = terminal.upload();
  {
    std::lock_guard lock(mutex);
    answered.push_back("terminal");
  }
  t.shell().set_on_emit({});

  EXPECT_EQ(reply.body, "OK");
  EXPECT_EQ(answered, (std::vector<std::string>{"desk", "terminal"}));
  const auto [before_desk, in_all] = terminal_checkins_around_the_desk(t);
  EXPECT_EQ(before_desk, static_cast<int64_t>(gateway::AttlogUpload::kLinesPerStep));
  // Every line but the repeat across the first step's end.
  EXPECT_EQ(in_all, static_cast<int64_t>(3 * gateway::AttlogUpload::kLinesPerStep - 1));
}

// An upload of several steps holds the commits' checkpoints back from its
// first step to its end, wherever it ends: cut short between two steps (its
// gateway stopped, say), it lets go; and while another terminal's upload
// still steps, the end of one does not let go for it.
TEST(TerminalUpload, AnUploadHoldsCheckpointsBackUntilItEndsAndNeverForAnother) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  auto terminal = accepted_terminal(t, port, "SIM1");
  punch_steps(terminal, "12", 3);
  const gateway::QueryMap query{{"SN", "SIM1"}, {"table", "ATTLOG"}};
  const auto upload = [&] {
    return std::make_unique<gateway::AttlogUpload>(*t.state().db, *t.state().gateway, t.shell(), "127.0.0.1", query,
                                                   terminal.log_body());
  };
  const auto first_step = [](gateway::AttlogUpload& stepping) {
    ASSERT_FALSE(stepping.next_step());  // the terminal noted and let in
    ASSERT_FALSE(stepping.next_step());  // the first lines stored
  };
  const auto held = [&] { return t.state().db->checkpoints_held(); };

  auto cut_short = upload();
  first_step(*cut_short);
  EXPECT_TRUE(held());
  cut_short.reset();
  EXPECT_FALSE(held()) << "an upload cut short between its steps kept checkpoints held";

  auto one = upload();
  auto other = upload();
  first_step(*one);
  first_step(*other);
  ASSERT_FALSE(one->next_step());
  const auto answered = one->next_step();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->body, "OK");
  EXPECT_TRUE(held()) << "the end of one upload let go for another still stepping";
  ASSERT_FALSE(other->next_step());
  ASSERT_TRUE(other->next_step());
  EXPECT_FALSE(held());
}

// A step that fails leaves the steps before it stored and announced; the
// terminal keeps its logs, and sending them again stores and announces only
// what was missing, once. The repeat window holds across a step's end.
TEST(TerminalUpload, AFailedStepKeepsWhatWasStoredAndTheResendStoresEachLineOnce) {
  constexpr auto kStep = static_cast<int64_t>(gateway::AttlogUpload::kLinesPerStep);
  TestApp t;
  const uint16_t port = start_gateway(t);
  auto terminal = accepted_terminal(t, port, "SIM1");
  link_member_number(t, add_member(t, "Nimal Perera", "M-0001"), "12");
  punch_steps(terminal, "12", 3);
  {
    auto conn = t.db();
    db::execute(*conn,
                "CREATE TRIGGER refuse BEFORE INSERT ON device_events WHEN NEW.scanned_at = '" +
                    step_punch_time(static_cast<std::size_t>(kStep) + 7, 'T') + "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  ASSERT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), 0);

  // That time is a line of the second step: it fails.
  auto reply = terminal.upload();
  EXPECT_EQ(reply.status, 503);
  // Commits ask for checkpoints again, as when no upload runs.
  EXPECT_FALSE(t.state().db->checkpoints_held());
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), kStep);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM attendance"), kStep);
  EXPECT_EQ(punch_events(t).size(), static_cast<std::size_t>(kStep));
  EXPECT_EQ(terminal.kept(), static_cast<std::size_t>(3 * kStep));

  {
    auto conn = t.db();
    db::execute(*conn, "DROP TRIGGER refuse");
  }
  EXPECT_EQ(terminal.upload().body, "OK");
  EXPECT_FALSE(t.state().db->checkpoints_held());
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), 3 * kStep);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM attendance"), 3 * kStep - 1);
  // The second step's first line, 30 s after the first step's last.
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events WHERE match_status = 'DUPLICATE' "
                          "AND scanned_at = '" +
                              step_punch_time(static_cast<std::size_t>(kStep), 'T') + "'"),
            1);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events WHERE match_status = 'DUPLICATE'"), 1);
  // One event per line, each line once.
  std::set<std::string> announced;
  for (const auto& event : punch_events(t)) announced.insert(event["scannedAt"].get<std::string>());
  EXPECT_EQ(punch_events(t).size(), static_cast<std::size_t>(3 * kStep));
  EXPECT_EQ(announced.size(), static_cast<std::size_t>(3 * kStep));

  // The same batch once more after "OK": nothing new.
  punch_steps(terminal, "12", 3);
  EXPECT_EQ(terminal.upload().body, "OK");
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), 3 * kStep);
  EXPECT_EQ(punch_events(t).size(), static_cast<std::size_t>(3 * kStep));
}

namespace {

// The driver on `data_dir`, with its gateway answering on `port`.
std::unique_ptr<RunningProcess> driver_with_gateway(const std::string& data_dir, uint16_t port) {
  auto driver = start_driver(data_dir);
  EXPECT_TRUE(wait_until([&] { return terminal_request(port, "GET", "/health").body == "OK"; }));
  return driver;
}

int64_t stored_lines(const std::filesystem::path& database) {
  db::Connection conn(database.string(), SQLite::OPEN_READONLY);
  return db::scalar_integer(conn, "SELECT COUNT(*) FROM device_events");
}

}  // namespace

// The program killed in the middle of an upload: what the terminal was
// answered "OK" for is there, the upload's finished steps are there whole,
// and the same batch sent again to the program started anew stores what
// was missing, once.
TEST(TerminalUpload, AKillMidUploadLosesNoAnsweredLineAndTheResendStoresEachLineOnce) {
  constexpr auto kStep = static_cast<int64_t>(gateway::AttlogUpload::kLinesPerStep);
  const uint16_t port = free_loopback_port();
  TestApp t;
  {
    t.seed_gym();
    link_member_number(t, add_member(t, "Nimal Perera", "M-0001"), "12");
    auto conn = t.db();
    terminals::accept_terminal(*conn, "SIM1", "127.0.0.1");
    set_app_meta(*conn, "gateway_port", std::to_string(port));
  }
  t.close();
  const auto database = t.data_dir() / db::kDatabaseFileName;

  TerminalSimulator terminal(port, "SIM1");
  auto first = driver_with_gateway(t.data_dir().string(), port);
  terminal.punch("12", "2024-02-01 06:00:00");
  ASSERT_EQ(terminal.upload().body, "OK");
  punch_steps(terminal, "12", 3);
  std::thread sender([&terminal] { terminal.upload(); });
  ASSERT_TRUE(wait_until([&] { return stored_lines(database) > 1; }));
  // Once the step being stored has committed nothing more is: then the kill.
  db::Connection holder(database.string(), SQLite::OPEN_READWRITE, 60'000);
  holder.exec("BEGIN IMMEDIATE");
  const int64_t stored = stored_lines(database);
  kill(first->pid(), SIGKILL);
  first->finish();
  holder.exec("ROLLBACK");
  sender.join();
  EXPECT_EQ((stored - 1) % kStep, 0) << stored;
  EXPECT_LT(stored - 1, 3 * kStep);
  ASSERT_EQ(terminal.kept(), static_cast<std::size_t>(3 * kStep));

  auto second = driver_with_gateway(t.data_dir().string(), port);
  // Its events go to its output: read them as it goes.
  std::atomic<bool> uploading{true};
  std::thread reader([&] {
    while (uploading) second->request(R"({"cmd":"app_status","args":{}})");
  });
  const auto reply = terminal.upload();
  uploading = false;
  reader.join();
  second->finish();
  EXPECT_EQ(reply.body, "OK");
  db::Connection conn(database.string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(db::scalar_integer(conn, "SELECT COUNT(*) FROM device_events"), 1 + 3 * kStep);
  EXPECT_EQ(db::scalar_integer(conn, "SELECT COUNT(*) FROM attendance"), 3 * kStep);
  EXPECT_EQ(db::scalar_integer(conn, "SELECT COUNT(*) FROM device_events WHERE match_status = 'DUPLICATE'"), 1);
}

// Every kind of line in one body: what is stored for each, the check-ins and
// the staff day they lead to, and the events, field by field. A resend of the
// same body with one new line adds that line alone.
TEST(TerminalUpload, StoresAndAnnouncesEveryKindOfLineExactly) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  auto terminal = accepted_terminal(t, port, "SIM1");
  t.shell().clear_events();
  const auto paid = add_member(t, "Nimal Perera", "M-0001");
  add_plan(t, paid, "2024-03-01", "2024-03-31");
  link_member_number(t, paid, "101");
  const auto suspended = add_member(t, "Kamala Silva", "M-0002", "SUSPENDED");
  add_plan(t, suspended, "2024-03-01", "2024-04-30");
  link_member_number(t, suspended, "102");
  const auto unpaid = add_member(t, "Ruwan Fernando", "M-0003");
  link_member_number(t, unpaid, "103");
  const auto staff = t.add_user("TRAINER", "coach");
  link_staff_number(t, staff, "201");

  using J = nlohmann::ordered_json;
  struct Person {
    std::string id, name, code;
    J plan_end;
  };
  const std::map<std::string, Person> members = {{"101", {paid, "Nimal Perera", "M-0001", "2024-03-31"}},
                                                 {"102", {suspended, "Kamala Silva", "M-0002", "2024-04-30"}},
                                                 {"103", {unpaid, "Ruwan Fernando", "M-0003", nullptr}}};
  struct Line {
    std::string number;
    std::string time;
    std::string stored;  // match status; empty when the line is skipped as already stored
    std::string kind;    // of the event
    J access;            // of a member's check-in
  };
  const Line lines[] = {
      {"999", "07:00:00", "UNKNOWN_USER", "UNKNOWN_USER", nullptr},
      {"101", "07:00:05", "MATCHED", "CHECKED_IN", "OK"},
      {"999", "07:00:00", "", "", nullptr},  // the same line again in the body
      {"101", "07:01:30", "DUPLICATE", "DUPLICATE", nullptr},
      {"102", "07:02:00", "MATCHED", "CHECKED_IN", "MEMBER_SUSPENDED"},
      {"103", "07:03:00", "MATCHED", "CHECKED_IN", "NO_ACTIVE_PLAN"},
      {"201", "08:00:00", "MATCHED", "STAFF", nullptr},
      {"201", "17:00:00", "MATCHED", "STAFF", nullptr},
      {"998", "07:04:00", "UNKNOWN_USER", "UNKNOWN_USER", nullptr},
      {"201", "12:00:00", "MATCHED", "STAFF", nullptr},
      {"101", "07:04:00", "MATCHED", "CHECKED_IN", "OK"},
  };
  auto scan = [](const Line& line) { return "2024-03-05T" + line.time; };
  auto raw = [](const Line& line) { return line.number + "\t2024-03-05 " + line.time + "\t0\t1\t0\t0\t0"; };

  std::vector<std::string> expected_events;
  std::vector<std::string> expected_rows;
  for (const Line& line : lines) {
    terminal.punch(line.number, "2024-03-05 " + line.time);
    if (line.stored.empty()) continue;
    J event = {{"kind", line.kind},      {"scannedAt", scan(line)}, {"method", "FINGERPRINT"},
               {"deviceUserId", line.number}, {"memberId", nullptr}, {"memberName", nullptr},
               {"memberCode", nullptr},  {"accessStatus", nullptr}, {"planEnd", nullptr},
               {"staffUserId", nullptr}, {"staffName", nullptr}};
    // raw line | number | scan | status | what the punch recorded
    std::string row = raw(line) + "|" + line.number + "|" + scan(line) + "|" + line.stored + "|";
    if (auto member = members.find(line.number); member != members.end()) {
      const Person& p = member->second;
      event["memberId"] = p.id;
      event["memberName"] = p.name;
      event["memberCode"] = p.code;
      event["accessStatus"] = line.access;
      event["planEnd"] = p.plan_end;
      if (line.stored == "MATCHED") {
        row += "check-in " + p.id + " " + scan(line) + " FINGERPRINT SIM1 " + line.access.get<std::string>();
      }
    } else if (line.number == "201") {
      event["staffUserId"] = staff;
      event["staffName"] = "Test coach";
      row += "day " + staff + " 2024-03-05";
    }
    expected_events.push_back(event.dump());
    expected_rows.push_back(row);
  }
  std::sort(expected_rows.begin(), expected_rows.end());

  auto stored_rows = [&] {
    auto conn = t.db();
    auto s = db::statement(*conn,
                           "SELECT e.id, e.raw_line, e.device_serial, e.received_at, e.raw_line || '|' || "
                           "e.device_user_id || '|' || e.scanned_at || '|' || e.match_status || '|' || "
                           "COALESCE('check-in ' || a.member_id || ' ' || a.scanned_at || ' ' || a.method || ' ' || "
                           "a.device_serial || ' ' || a.access_status, 'day ' || d.user_id || ' ' || d.work_date, '') "
                           "FROM device_events e "
                           "LEFT JOIN attendance a ON a.id = e.attendance_id AND a.external_event_id = e.id AND "
                           "a.attendee_type = 'MEMBER' AND a.created_by IS NULL "
                           "LEFT JOIN staff_attendance d ON d.id = e.attendance_id "
                           "ORDER BY 5");
    std::vector<std::string> rows;
    while (s.executeStep()) {
      EXPECT_EQ(db::text(s, 0), crypto::sha256_hex("SIM1\n" + db::text(s, 1)));
      EXPECT_EQ(db::text(s, 2), "SIM1");
      EXPECT_TRUE(parse_utc_timestamp(db::text(s, 3)).has_value()) << db::text(s, 3);
      rows.push_back(db::text(s, 4));
    }
    return rows;
  };

  ASSERT_EQ(terminal.upload().body, "OK");
  EXPECT_EQ(stored_rows(), expected_rows);
  // The id of a known line, as earlier versions stored it: a resend after an
  // update is still recognised.
  EXPECT_EQ(count_rows(t,
                       "SELECT COUNT(*) FROM device_events WHERE id = "
                       "'e590f8dbd46e1393258dc21d46a2f893facc9a1a0533e349c5b6a6850f4976a9' AND device_user_id = '999'"),
            1);
  std::vector<std::string> events;
  for (const auto& e : punch_events(t)) events.push_back(e.dump());
  EXPECT_EQ(events, expected_events);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM attendance"), 4);
  EXPECT_EQ(count_rows(t,
                       "SELECT COUNT(*) FROM staff_attendance WHERE first_in = '2024-03-05T08:00:00' AND "
                       "last_out = '2024-03-05T17:00:00' AND method = 'FINGERPRINT'"),
            1);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM staff_attendance"), 1);

  // The whole batch again with one new line: only that line counts.
  t.shell().clear_events();
  for (const Line& line : lines) terminal.punch(line.number, "2024-03-05 " + line.time);
  terminal.punch("998", "2024-03-05 07:05:00");
  ASSERT_EQ(terminal.upload().body, "OK");
  expected_rows.push_back("998\t2024-03-05 07:05:00\t0\t1\t0\t0\t0|998|2024-03-05T07:05:00|UNKNOWN_USER|");
  std::sort(expected_rows.begin(), expected_rows.end());
  EXPECT_EQ(stored_rows(), expected_rows);
  events.clear();
  for (const auto& e : punch_events(t)) events.push_back(e.dump());
  EXPECT_EQ(events, std::vector<std::string>{
                        R"({"kind":"UNKNOWN_USER","scannedAt":"2024-03-05T07:05:00","method":"FINGERPRINT",)"
                        R"("deviceUserId":"998","memberId":null,"memberName":null,"memberCode":null,)"
                        R"("accessStatus":null,"planEnd":null,"staffUserId":null,"staffName":null})"});
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM attendance"), 4);
}

TEST(TerminalAcceptance, ATerminalFirstSeenThroughAnUploadOrAPollRegistersButDoesNotCount) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  auto known = accepted_terminal(t, port, "OLD1");
  TerminalSimulator new_terminal(port, "NEW1");
  new_terminal.punch("1", "2024-03-05 07:00:00");
  EXPECT_EQ(new_terminal.upload().status, 503);
  EXPECT_EQ(new_terminal.poll().body, "OK");
  EXPECT_EQ(count_rows(t,
                       "SELECT COUNT(*) FROM devices WHERE serial_number = 'NEW1' AND name = "
                       "'Fingerprint machine 2'"),
            1);
  EXPECT_EQ(t.shell().events_named("device:seen").size(), 1u);  // OLD1's handshake only
  known.punch("1", "2024-03-05 07:00:00");
  EXPECT_EQ(known.upload().body, "OK");
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), 1);
}

TEST(TerminalSerial, OnlyLettersDigitsDashUnderscoreAndDotMakeASerial) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  accepted_terminal(t, port, "GOOD1");
  t.shell().clear_events();
  // Look-alikes of GOOD1 and other bytes no terminal prints.
  const char* malformed[] = {"GOOD1%00", "GOOD1%E2%80%8B", "GOOD%201", "G%C3%96OD1", "GOOD1%7F", "GOOD/1", "GOOD1;",
                             "%00"};
  struct Request {
    const char* method;
    const char* path;
    const char* body;
  };
  const Request requests[] = {
      {"GET", "/iclock/cdata?SN=", ""},
      {"POST", "/iclock/cdata?table=ATTLOG&SN=", "7\t2024-03-05 07:00:00\t0\t1\n"},
      {"GET", "/iclock/getrequest?SN=", ""},
      {"POST", "/iclock/devicecmd?SN=", "ID=1&Return=0\n"},
  };
  for (const char* serial : malformed) {
    for (const auto& r : requests) {
      const auto reply = terminal_request(port, r.method, std::string(r.path) + serial, r.body);
      EXPECT_EQ(reply.status, 400) << r.method << " " << r.path << serial;
    }
  }
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM devices"), 1);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), 0);
  EXPECT_TRUE(t.shell().events().empty());

  const auto reply = TerminalSimulator(port, "Ab-1_2.3").handshake();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM devices WHERE serial_number = 'Ab-1_2.3'"), 1);
}

TEST(TerminalRegistry, AtMostAFullListOfTerminalsWaitForAcceptanceAndAFewPerAddress) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  auto accepted = accepted_terminal(t, port, "SIM1");
  const int full = static_cast<int>(terminals::kMaxWaitingTerminals);
  const int per_address = static_cast<int>(terminals::kMaxWaitingPerAddress);
  const auto filler_host = [&](int i) { return address(2, 1 + i / per_address); };
  // Hosts with a few made-up serials each fill the list.
  for (int i = 0; i < full; ++i) {
    TerminalSimulator made_up(port, "WAIT" + std::to_string(i + 1), {.source_address = filler_host(i)});
    EXPECT_EQ(made_up.handshake().status, 200);
  }
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM devices WHERE serial_number LIKE 'WAIT%'"), full);
  // One of them finds its own places taken, through a poll as through a handshake.
  TerminalSimulator(port, "MORE1", {.source_address = filler_host(0)}).handshake();
  TerminalSimulator(port, "MORE2", {.source_address = filler_host(full - 1)}).poll();
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM devices WHERE serial_number LIKE 'MORE%'"), 0);
  // A terminal at an address of its own gets in, here through its first
  // upload (noted after its answer), and the list stays full.
  TerminalSimulator late(port, "LATE1", {.source_address = address(3, 1)});
  late.punch("7", "2024-03-05 07:00:00");
  EXPECT_EQ(late.upload().status, 503);
  EXPECT_TRUE(wait_until([&] { return shown_address(t, "LATE1") == address(3, 1); }));
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM devices WHERE serial_number LIKE 'WAIT%'"), full - 1);
  // Accepted terminals keep working and take no waiting place.
  accepted.punch("7", "2024-03-05 07:00:00");
  EXPECT_EQ(accepted.upload().body, "OK");
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM devices WHERE serial_number = 'SIM1'"), 1);
  // Accepting one frees a place: the next newcomer displaces nobody.
  const std::string last = "WAIT" + std::to_string(full);
  t.ok("accept_device", {{"id", device_id(t, last)}, {"address", shown_address(t, last)}});
  const std::string next = "WAIT" + std::to_string(full + 1);
  TerminalSimulator(port, next, {.source_address = address(3, 2)}).handshake();
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM devices WHERE serial_number = '" + next + "'"), 1);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM devices WHERE serial_number LIKE 'WAIT%'"), full);
}

TEST(TerminalRegistry, HostsResendingMadeUpSerialsNeverKeepAnotherAddressOut) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  const int full = static_cast<int>(terminals::kMaxWaitingTerminals);
  const int per_address = static_cast<int>(terminals::kMaxWaitingPerAddress);
  // Enough hosts, each at its limit, to fill the list alone.
  auto resend_all = [&] {
    for (int i = 0; i < full; ++i) {
      TerminalSimulator(port, "FAKE" + std::to_string(i + 1), {.source_address = address(2, 1 + i / per_address)})
          .handshake();
    }
  };
  resend_all();
  TerminalSimulator genuine(port, "REAL1", {.source_address = host(3)});
  genuine.handshake();
  t.sign_in_as("OWNER");
  EXPECT_EQ(shown_address(t, "REAL1"), host(3));
  // Rounds of fresh contacts from the others only take each other's places.
  for (int round = 0; round < 2; ++round) {
    resend_all();
    genuine.handshake();
    EXPECT_EQ(shown_address(t, "REAL1"), host(3)) << "round " << round;
  }
  t.ok("accept_device", {{"id", device_id(t, "REAL1")}, {"address", host(3)}});
  genuine.punch("7", "2024-03-05 07:00:00");
  EXPECT_EQ(genuine.upload().body, "OK");
}

TEST(TerminalRegistry, AGenuineTerminalThatKeepsPollingStaysListedWhileHundredsOfHostsSendMadeUpSerials) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  t.sign_in_as("OWNER");
  TerminalSimulator genuine(port, "REAL1", {.source_address = address(3, 1)});
  ASSERT_EQ(genuine.handshake().status, 200);
  // 250 other hosts, each naming a made-up serial of its own in turn, more
  // than the list holds; the terminal polls between every fifty of them.
  constexpr int kHosts = 250;
  int listed = 0;
  int samples = 0;
  for (int round = 0; round < 2; ++round) {
    for (int h = 1; h <= kHosts; ++h) {
      TerminalSimulator(port, "FAKE" + std::to_string(round) + "x" + std::to_string(h), {.source_address = address(2, h)})
          .handshake();
      if (h % 50 != 0) continue;
      ++samples;
      if (shown_address(t, "REAL1") == address(3, 1)) ++listed;
      EXPECT_EQ(genuine.poll().body, "OK");
    }
  }
  EXPECT_EQ(listed, samples);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM devices"), terminals::kMaxWaitingTerminals);
  t.ok("accept_device", {{"id", device_id(t, "REAL1")}, {"address", address(3, 1)}});
  genuine.punch("7", "2024-03-05 07:00:00");
  EXPECT_EQ(genuine.upload().body, "OK");
}

TEST(TerminalRegistry, ANewcomerOnAFullListTakesThePlaceOfTheStalestEntryOfTheFullestAddress) {
  TestApp t;
  t.seed_gym();
  const auto start = std::chrono::system_clock::now();
  auto contact = [&](const std::string& serial, const std::string& address, int minute) {
    return contact_at(t, serial, address, start + std::chrono::minutes(minute));
  };
  auto address = [](int n) { return "10.0.0." + std::to_string(n); };
  {
    auto conn = t.db();
    // BOUND1 is accepted at its address; KEEP1 is accepted but lost its
    // address, so it waits and still is never displaced.
    terminals::accept_terminal(*conn, "BOUND1", "10.0.0.50");
    set_app_meta(*conn, "accepted_terminals", R"(["BOUND1","KEEP1"])");
  }
  ASSERT_TRUE(contact("BOUND1", "10.0.0.50", 0));
  ASSERT_TRUE(contact("KEEP1", address(1), 0));
  // Older than anything at a fuller address, at an address with two.
  ASSERT_TRUE(contact("X1", address(8), 0));
  ASSERT_TRUE(contact("X2", address(8), 0));
  ASSERT_TRUE(contact("A2a", address(2), 1));
  int minute = 2;
  for (const char* serial : {"A1b", "A1c", "A1d"}) ASSERT_TRUE(contact(serial, address(1), minute++));
  for (const char* serial : {"A2b", "A2c", "A2d"}) ASSERT_TRUE(contact(serial, address(2), minute++));
  for (int a = 3; a <= 7; ++a) {
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(contact("A" + std::to_string(a) + char('a' + i), address(a), minute++));
  }
  ASSERT_TRUE(contact("Y1", address(9), minute++));
  ASSERT_TRUE(contact("Y2", address(9), minute++));
  // The rest of the list: full addresses heard from later than all above.
  const int fillers = static_cast<int>(terminals::kMaxWaitingTerminals) - 32;
  for (int i = 0; i < fillers; ++i) {
    ASSERT_TRUE(contact_at(t, "F" + std::to_string(i), "10.1." + std::to_string(i / 4) + ".1",
                           start + std::chrono::minutes(50) + std::chrono::seconds(i)));
  }
  auto serials = [&] {
    std::set<std::string> all;
    auto conn = t.db();
    for (const auto& device : terminals::list_devices(*conn)) all.insert(device.serial_number);
    return all;
  };
  const std::size_t listed = static_cast<std::size_t>(terminals::kMaxWaitingTerminals) + 1;
  ASSERT_EQ(serials().size(), listed);  // a full list and BOUND1

  struct Step {
    const char* serial;
    int address;
    bool registered;
    const char* displaced;  // "" for none
  };
  const Step steps[] = {
      {"N1", 10, true, "A2a"},  // address 2 holds four; KEEP1 and X1 are older but stay
      {"N2", 10, true, "A1b"},  // address 1 still holds four with KEEP1
      {"N3", 10, true, "A3a"},
      {"N4", 5, false, ""},     // an address at its limit displaces nobody
      {"N5", 10, true, "A4a"},  // address 10 now holds four like 4 to 7; 4's is the oldest
      {"N6", 10, false, ""},
      {"N7", 8, true, "A5a"},
  };
  for (const Step& step : steps) {
    const auto before = serials();
    EXPECT_EQ(contact(step.serial, address(step.address), 100), step.registered) << step.serial;
    const auto after = serials();
    std::set<std::string> gone;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::inserter(gone, gone.end()));
    EXPECT_EQ(gone, step.displaced[0] ? std::set<std::string>{step.displaced} : std::set<std::string>{})
        << step.serial;
    EXPECT_EQ(after.count(step.serial), step.registered ? 1u : 0u) << step.serial;
  }
  const auto left = serials();
  for (const char* kept : {"BOUND1", "KEEP1", "X1", "X2", "Y1", "Y2"}) EXPECT_EQ(left.count(kept), 1u) << kept;
  EXPECT_EQ(left.size(), listed);
}

TEST(TerminalRegistry, WhenOnlyTheNewcomerMakesItsAddressTheFullestItsOwnStalestEntryGoes) {
  TestApp t;
  t.seed_gym();
  const auto start = std::chrono::system_clock::now();
  const int full = static_cast<int>(terminals::kMaxWaitingTerminals);
  // A full list, three entries an address: the later the address, the
  // fresher its entries.
  const auto address_of = [](int n) { return "10.2." + std::to_string(n / 3) + ".1"; };
  for (int n = 0; n < full; ++n) {
    ASSERT_TRUE(contact_at(t, "S" + std::to_string(n), address_of(n), start + std::chrono::seconds(n)));
  }
  // A fourth serial from the last address holding three, no more than the
  // others: counted with the newcomer it is the fullest, so its own stalest
  // entry goes, not the oldest of all.
  const int first_of_last = full / 3 * 3 - 3;
  ASSERT_TRUE(contact_at(t, "NEW1", address_of(first_of_last), start + std::chrono::seconds(full)));
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM devices WHERE serial_number = 'S" + std::to_string(first_of_last) + "'"),
            0);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM devices WHERE serial_number = 'S0'"), 1);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM devices WHERE serial_number = 'NEW1'"), 1);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM devices"), full);
}

TEST(TerminalRegistry, DefaultNamesPassOverNumbersOtherRowsCarry) {
  TestApp t;
  t.seed_gym();
  t.sign_in_as("OWNER");
  const auto now = std::chrono::system_clock::now();
  for (const char* serial : {"A1", "A2", "A3"}) ASSERT_TRUE(contact_at(t, serial, "10.0.0." + std::string(serial + 1), now));
  auto name_of = [&](const std::string& serial) {
    auto conn = t.db();
    auto row = db::query_row(*conn, "SELECT name FROM devices WHERE serial_number = ?1", serial);
    return db::text(row, 0);
  };
  // Two rows after a dismissal: the third number is still taken.
  t.ok("dismiss_device", {{"id", device_id(t, "A2")}});
  ASSERT_TRUE(contact_at(t, "B1", "10.0.0.9", now));
  EXPECT_EQ(name_of("B1"), "Fingerprint machine 4");
  // Three rows now; one renamed to carry the next number.
  t.ok("rename_device", {{"id", device_id(t, "A1")}, {"name", "Fingerprint machine 4"}});
  t.ok("rename_device", {{"id", device_id(t, "B1")}, {"name", "Back door"}});
  ASSERT_TRUE(contact_at(t, "B2", "10.0.0.10", now));
  EXPECT_EQ(name_of("B2"), "Fingerprint machine 5");
  ASSERT_TRUE(contact_at(t, "B3", "10.0.0.11", now));
  EXPECT_EQ(name_of("B3"), "Fingerprint machine 6");
  // No two rows share a name.
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM devices"), count_rows(t, "SELECT COUNT(DISTINCT name) FROM devices"));
}

TEST(TerminalRegistry, OneAddressFillsOnlyItsFewWaitingPlaces) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  for (int i = 1; i <= 10; ++i) {
    TerminalSimulator(port, "FAKE" + std::to_string(i), {.source_address = host(9)}).handshake();
  }
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM devices WHERE serial_number LIKE 'FAKE%'"),
            terminals::kMaxWaitingPerAddress);
  // A genuine new terminal elsewhere is listed and can be accepted.
  TerminalSimulator genuine(port, "REAL1", {.source_address = host(3)});
  genuine.handshake();
  t.sign_in_as("OWNER");
  ASSERT_EQ(shown_address(t, "REAL1"), host(3));
  t.ok("accept_device", {{"id", device_id(t, "REAL1")}, {"address", host(3)}});
  genuine.punch("7", "2024-03-05 07:00:00");
  EXPECT_EQ(genuine.upload().body, "OK");
}

TEST(TerminalRegistry, AWaitingTerminalNotSeenForADayLeavesTheList) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  auto kept = accepted_terminal(t, port, "SIM1");
  for (int i = 0; i < 32; ++i) {
    TerminalSimulator(port, "OLD" + std::to_string(i + 1), {.source_address = host(20 + i / 4)}).handshake();
  }
  // A fifth serial from one of them finds its address's places taken.
  TerminalSimulator(port, "OLD33", {.source_address = host(20)}).handshake();
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM devices WHERE serial_number = 'OLD33'"), 0);
  TerminalSimulator genuine(port, "REAL1", {.source_address = host(3)});
  {
    // A day and a bit later for everybody, the accepted terminal included.
    auto conn = t.db();
    const std::string then = utc_timestamp(std::chrono::system_clock::now() - std::chrono::hours(25));
    db::execute(*conn, "UPDATE devices SET last_seen_at = ?1, waiting_seen_at = ?1", then);
  }
  t.sign_in_as("OWNER");
  auto listed = t.ok("gateway_overview")["devices"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["serialNumber"], "SIM1");

  genuine.handshake();
  EXPECT_EQ(shown_address(t, "REAL1"), host(3));
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM devices WHERE serial_number LIKE 'OLD%'"), 0);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM devices WHERE serial_number = 'SIM1'"), 1);
  kept.punch("7", "2024-03-05 07:00:00");
  EXPECT_EQ(kept.upload().body, "OK");
}

TEST(TerminalRegistry, TheWaitingDayIsCountedFromTheLastContact) {
  TestApp t;
  t.seed_gym();
  const auto start = std::chrono::system_clock::now();
  auto contact = [&](const std::string& serial, const std::string& address, std::chrono::hours later) {
    return contact_at(t, serial, address, start + later);
  };
  auto waiting_serials = [&](std::chrono::hours later) {
    auto conn = t.db();
    const auto accepted = terminals::accepted_terminals(*conn);
    std::vector<std::string> serials;
    for (const auto& device : terminals::list_devices(*conn)) {
      if (terminals::waiting_address(device, accepted, start + later)) serials.push_back(device.serial_number);
    }
    return serials;
  };
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(contact("W" + std::to_string(i), "10.0.0.9", std::chrono::hours(0)));
  EXPECT_FALSE(contact("W5", "10.0.0.9", std::chrono::hours(1)));  // the address's places are taken
  contact("W1", "10.0.0.9", std::chrono::hours(20));                // W1 made contact again
  EXPECT_EQ(waiting_serials(std::chrono::hours(23)), (std::vector<std::string>{"W1", "W2", "W3", "W4"}));
  EXPECT_EQ(waiting_serials(std::chrono::hours(25)), (std::vector<std::string>{"W1"}));
  EXPECT_TRUE(contact("W5", "10.0.0.9", std::chrono::hours(25)));
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM devices"), 2);  // W1 and W5
}

TEST(TerminalAcceptance, HoldsForTheAddressTheTerminalWasAcceptedFrom) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  auto real = accepted_terminal(t, port, "SIM1");  // from 127.0.0.1
  TerminalSimulator elsewhere(port, "SIM1", {.source_address = "127.0.0.7"});
  {
    auto conn = t.db();
    db::execute(*conn,
                "INSERT INTO device_commands(id, device_serial, device_user_id, command_type, command_string, status, "
                "attempts, created_at, sent_at) VALUES "
                "(1, 'SIM1', '5', 'USERINFO', 'DATA UPDATE USERINFO PIN=5', 'PENDING', 0, ?1, NULL), "
                "(2, 'SIM1', '6', 'USERINFO', 'DATA UPDATE USERINFO PIN=6', 'SENT', 1, ?1, ?1)",
                now_timestamp());
  }
  auto command = [&](int id) {
    auto conn = t.db();
    auto row = db::query_row(*conn, "SELECT status || ' ' || attempts FROM device_commands WHERE id = ?1", id);
    return db::text(row, 0);
  };

  // The same serial from another address counts as not accepted, and what
  // the terminal is bound to stays as it was.
  elsewhere.handshake();
  elsewhere.punch("7", "2024-03-05 07:00:00");
  auto reply = elsewhere.upload();
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.body, "ERROR");
  EXPECT_EQ(elsewhere.poll().body, "OK");
  EXPECT_EQ(elsewhere.report("ID=2&Return=0&CMD=DATA").body, "OK");
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), 0);
  EXPECT_EQ(command(1), "PENDING 0");
  EXPECT_EQ(command(2), "SENT 1");
  EXPECT_TRUE(t.shell().events_named("device:command").empty());
  auto row = overview_row(t, "SIM1");
  EXPECT_EQ(row["accepted"], true);
  EXPECT_EQ(row["lastIp"], "127.0.0.1");
  EXPECT_EQ(row["waitingIp"], "127.0.0.7");

  // The bound address still counts.
  real.punch("8", "2024-03-05 07:00:00");
  EXPECT_EQ(real.upload().body, "OK");

  // A terminal that moved is accepted again in one action, at the new
  // address the owner was shown.
  t.ok("accept_device", {{"id", device_id(t, "SIM1")}, {"address", "127.0.0.7"}});
  row = overview_row(t, "SIM1");
  EXPECT_EQ(row["accepted"], true);
  EXPECT_EQ(row["lastIp"], "127.0.0.7");
  EXPECT_TRUE(row["waitingIp"].is_null());
  EXPECT_EQ(elsewhere.upload().body, "OK");
  EXPECT_EQ(elsewhere.poll().body, "C:1:DATA UPDATE USERINFO PIN=5");
  real.punch("9", "2024-03-05 07:00:00");
  EXPECT_EQ(real.upload().status, 503);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), 2);
}

TEST(TerminalAcceptance, AnotherHostNamingAnAcceptedSerialCannotTakeItsBindingOver) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  auto real = accepted_terminal(t, port, "SIM1");
  const auto bound_before = overview_row(t, "SIM1");
  TerminalSimulator intruder(port, "SIM1", {.source_address = host(66)});
  EXPECT_EQ(intruder.handshake().status, 200);
  EXPECT_EQ(intruder.poll().body, "OK");
  // The poll's contact is noted after its answer.
  ASSERT_TRUE(wait_until([&] { return count_rows(t, "SELECT COUNT(*) FROM devices WHERE waiting_ip IS NOT NULL") == 1; }));

  const auto row = overview_row(t, "SIM1");
  EXPECT_EQ(row["accepted"], true);
  EXPECT_EQ(row["lastIp"], "127.0.0.1");
  EXPECT_EQ(row["lastSeenAt"], bound_before["lastSeenAt"]);
  EXPECT_EQ(row["waitingIp"], host(66));

  // A staff member's 07:00 and 23:00 from the intruder are not a working day.
  const auto staff = t.add_user("TRAINER", "coach");
  link_staff_number(t, staff, "201");
  intruder.punch("201", "2024-03-05 07:00:00");
  intruder.punch("201", "2024-03-05 23:00:00");
  EXPECT_EQ(intruder.upload().status, 503);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM staff_attendance"), 0);
  real.punch("201", "2024-03-05 08:00:00");
  EXPECT_EQ(real.upload().body, "OK");
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM staff_attendance"), 1);
}

TEST(TerminalAcceptance, AcceptsOnlyAtTheAddressTheOwnerWasShown) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  TerminalSimulator genuine(port, "NEW1", {.source_address = host(3)});
  genuine.handshake();
  t.sign_in_as("OWNER");
  const std::string shown = shown_address(t, "NEW1");
  ASSERT_EQ(shown, host(3));
  EXPECT_EQ(overview_row(t, "NEW1")["accepted"], false);

  // Between the screen showing it and the owner pressing Accept, somebody
  // else speaks for the serial.
  TerminalSimulator intruder(port, "NEW1", {.source_address = host(66)});
  intruder.handshake();
  const std::string refusal =
      "This machine is not waiting for acceptance at that address. Check the address shown and accept it again.";
  EXPECT_EQ(t.err("accept_device", {{"id", device_id(t, "NEW1")}, {"address", shown}}), refusal);
  EXPECT_EQ(t.err("accept_device", {{"id", device_id(t, "NEW1")}, {"address", ""}}), refusal);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM audit_log WHERE action = 'ACCEPT'"), 0);
  {
    auto conn = t.db();
    EXPECT_EQ(read_app_meta(*conn, "accepted_terminals"), "[]");
  }
  for (auto* terminal : {&genuine, &intruder}) {
    terminal->punch("7", "2024-03-05 07:00:00");
    EXPECT_EQ(terminal->upload().status, 503);
  }

  // The terminal speaks again; the owner sees it there and accepts it.
  genuine.handshake();
  ASSERT_EQ(shown_address(t, "NEW1"), host(3));
  EXPECT_TRUE(t.ok("accept_device", {{"id", device_id(t, "NEW1")}, {"address", host(3)}}).is_null());
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM audit_log WHERE action = 'ACCEPT' AND details = 'NEW1 at " +
                              host(3) + "'"),
            1);
  EXPECT_EQ(genuine.upload().body, "OK");
  EXPECT_EQ(intruder.upload().status, 503);
  // Pressing Accept twice is no error.
  EXPECT_TRUE(t.ok("accept_device", {{"id", device_id(t, "NEW1")}, {"address", host(3)}}).is_null());
}

namespace {

// Counts the statements that read the accepted list or its addresses, on
// the writer and on every read connection, while it lives.
class AcceptedListReads {
 public:
  explicit AcceptedListReads(TestApp& t) : t_(t) { trace(&AcceptedListReads::count); }
  ~AcceptedListReads() { trace(nullptr); }

  int take() { return reads_.exchange(0); }

 private:
  static int count(unsigned, void* context, void* stmt, void*) {
    char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
    const std::string text = sql ? sql : "";
    sqlite3_free(sql);
    if (text.find("FROM app_meta") != std::string::npos &&
        (text.find("'accepted_terminals'") != std::string::npos ||
         text.find("'terminal_addresses'") != std::string::npos)) {
      ++static_cast<AcceptedListReads*>(context)->reads_;
    }
    return 0;
  }

  void trace(int (*callback)(unsigned, void*, void*, void*)) {
    const unsigned mask = callback ? SQLITE_TRACE_STMT : 0;
    {
      auto conn = t_.db();
      sqlite3_trace_v2(conn->getHandle(), mask, callback, this);
    }
    // Every read connection at once, so that each is opened and traced.
    std::vector<db::ReaderPool::Lease> readers;
    for (std::size_t i = 0; i < db::kReadConnections; ++i) readers.push_back(t_.state().db->read());
    for (auto& reader : readers) sqlite3_trace_v2(reader->getHandle(), mask, callback, this);
  }

  TestApp& t_;
  std::atomic<int> reads_ = 0;
};

}  // namespace

TEST(TerminalAcceptance, TerminalRequestsReadTheAcceptedListOnlyAfterItChanged) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  auto accepted = accepted_terminal(t, port, "SIM1");  // leaves the owner signed in
  TerminalSimulator newcomer(port, "NEW1", {.source_address = host(3)});
  AcceptedListReads reads(t);
  auto every_request = [&] {
    for (auto* terminal : {&accepted, &newcomer}) {
      EXPECT_EQ(terminal->handshake().status, 200);
      terminal->punch("7", "2024-03-05 07:00:0" + std::to_string(terminal->kept()));
      terminal->upload();
      EXPECT_EQ(terminal->poll().body, "OK");
      EXPECT_EQ(terminal->report("ID=1&Return=0").body, "OK");
    }
    t.ok("gateway_overview");
  };
  every_request();
  ASSERT_EQ(shown_address(t, "NEW1"), host(3));
  EXPECT_EQ(reads.take(), 0);

  // Accepting a terminal changes the list: the next requests go by the new
  // one, and read it no more than before.
  ASSERT_TRUE(t.ok("accept_device", {{"id", device_id(t, "NEW1")}, {"address", host(3)}}).is_null());
  reads.take();
  newcomer.punch("8", "2024-03-05 08:00:00");
  EXPECT_EQ(newcomer.upload().body, "OK");
  EXPECT_EQ(newcomer.kept(), 0u);
  every_request();
  EXPECT_EQ(reads.take(), 0);
  EXPECT_EQ(accepted.kept(), 0u);
}

TEST(TerminalAcceptance, ATerminalBoundWhenTheDataWasOpenedIsNotReboundByWhoeverSpeaksFirst) {
  TestApp t;
  t.seed_gym();
  {
    // As opening data from before addresses were kept leaves it.
    auto conn = t.db();
    db::execute(*conn,
                "INSERT INTO devices(id, tenant_id, branch_id, serial_number, name, last_seen_at, last_ip, created_at, "
                "updated_at) SELECT 'old-1', t.id, b.id, 'OLD1', 'Fingerprint machine 1', '2024-01-01T00:00:00Z', "
                "'127.0.0.5', '2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z' FROM tenant t JOIN branch b ON "
                "b.tenant_id = t.id");
    set_app_meta(*conn, "accepted_terminals", R"(["OLD1"])");
    set_app_meta(*conn, "terminal_addresses", R"({"OLD1":"127.0.0.5"})");
  }
  const uint16_t port = start_gateway(t);
  TerminalSimulator first(port, "OLD1");  // from 127.0.0.1
  EXPECT_EQ(first.poll().body, "OK");
  first.punch("1", "2024-03-05 07:00:00");
  EXPECT_EQ(first.upload().status, 503);
  TerminalSimulator recorded(port, "OLD1", {.source_address = "127.0.0.5"});
  recorded.punch("2", "2024-03-05 07:00:00");
  EXPECT_EQ(recorded.upload().body, "OK");
  {
    auto conn = t.db();
    EXPECT_EQ(read_app_meta(*conn, "terminal_addresses"), R"({"OLD1":"127.0.0.5"})");
  }
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), 1);
}

TEST(TerminalDismissal, OwnerAndManagerDismissAWaitingTerminalWithAnAuditRow) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  struct Case {
    const char* role;
    bool allowed;
  };
  const Case cases[] = {{"OWNER", true}, {"MANAGER", true}, {"FRONT_DESK", false}, {"TRAINER", false}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string serial = "WAIT" + std::to_string(++n);
    TerminalSimulator waiting(port, serial, {.source_address = host(30 + n)});
    ASSERT_EQ(waiting.handshake().status, 200);
    const std::string id = device_id(t, serial);
    const std::string actor = t.sign_in_as(c.role);
    if (!c.allowed) {
      EXPECT_EQ(t.err("dismiss_device", {{"id", id}}), "You do not have permission to do this.") << c.role;
      EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM devices WHERE id = '" + id + "'"), 1) << c.role;
      continue;
    }
    EXPECT_TRUE(t.ok("dismiss_device", {{"id", id}}).is_null()) << c.role;
    EXPECT_TRUE(overview_row(t, serial).is_null()) << c.role;
    EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM audit_log WHERE action = 'DISMISS' AND entity = 'device' AND "
                            "entity_id = '" + id + "' AND user_id = '" + actor + "' AND details = '" + serial +
                                " at " + host(30 + n) + "'"),
              1)
        << c.role;
    // While it keeps calling from there, by any route, it stays off the list.
    EXPECT_EQ(waiting.handshake().body.rfind("GET OPTION FROM: " + serial + "\n", 0), 0u) << c.role;
    EXPECT_EQ(waiting.poll().body, "OK") << c.role;
    waiting.punch("7", "2024-03-05 07:00:00");
    EXPECT_EQ(waiting.upload().status, 503) << c.role;
    EXPECT_TRUE(overview_row(t, serial).is_null()) << c.role;
    EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM devices WHERE serial_number = '" + serial + "'"), 0) << c.role;
    // From another address it is a new contact, waiting there.
    TerminalSimulator moved(port, serial, {.source_address = host(40 + n)});
    moved.handshake();
    EXPECT_EQ(shown_address(t, serial), host(40 + n)) << c.role;
  }
}

TEST(TerminalDismissal, AcceptedTerminalsAndUnknownIdsAreRefused) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  auto accepted = accepted_terminal(t, port, "SIM1");  // leaves the owner signed in
  // Heard from another address too, so its row offers an acceptance.
  TerminalSimulator(port, "SIM1", {.source_address = host(7)}).handshake();
  ASSERT_EQ(shown_address(t, "SIM1"), host(7));
  {
    // Accepted once but no longer bound to an address: still never dismissed.
    auto conn = t.db();
    set_app_meta(*conn, "accepted_terminals", R"(["SIM1","LOST1"])");
  }
  TerminalSimulator(port, "LOST1", {.source_address = host(8)}).handshake();
  for (const char* serial : {"SIM1", "LOST1"}) {
    EXPECT_EQ(t.err("dismiss_device", {{"id", device_id(t, serial)}}),
              "This machine is accepted and cannot be dismissed.")
        << serial;
    EXPECT_FALSE(overview_row(t, serial).is_null()) << serial;
  }
  EXPECT_EQ(t.err("dismiss_device", {{"id", "nope"}}), "Fingerprint machine not found.");
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM audit_log WHERE action = 'DISMISS'"), 0);
  accepted.punch("7", "2024-03-05 07:00:00");
  EXPECT_EQ(accepted.upload().body, "OK");
}

namespace {

// The time of the n-th punch of punch_apart: five minutes apart from
// 2024-03-01 00:00.
std::string punch_time(std::size_t n) {
  const std::size_t minutes = 5 * n;
  char time[64];
  std::snprintf(time, sizeof time, "2024-03-%02zu %02zu:%02zu:00", 1 + minutes / 1440, minutes / 60 % 24,
                minutes % 60);
  return time;
}

// Punches of one number, the `first`-th to the one before `first + count`
// of punch_time: none repeats another inside the repeat window.
void punch_apart(TerminalSimulator& terminal, const std::string& number, std::size_t count, std::size_t first = 0) {
  for (std::size_t i = first; i < first + count; ++i) terminal.punch(number, punch_time(i));
}

// Makes a call from a thread of the desk's own once the upload's first step
// is announced, while its later steps are still to come; its answer comes
// through the future.
std::future<Answer> call_after_first_step(TestApp& t, const std::string& name, const nlohmann::json& args) {
  auto answer = std::make_shared<std::promise<Answer>>();
  auto asked = std::make_shared<std::atomic<bool>>(false);
  t.shell().set_on_emit([&t, name, args, answer, asked] {
    if (asked->load() || t.shell().events_named("attendance:punch").empty() || asked->exchange(true)) return;
    std::thread desk([&] { dispatch(t.app(), name, args, [answer](Answer a) { answer->set_value(std::move(a)); }); });
    desk.join();
  });
  return answer->get_future();
}

Answer answered(std::future<Answer>& answer) {
  EXPECT_EQ(answer.wait_for(kHangGuard), std::future_status::ready);
  return answer.get();
}

}  // namespace

// Uploads whose last step is short, or whole, or a single line: every line
// is stored and announced, the last one included, before the terminal is
// told "OK".
TEST(TerminalUpload, EveryLineIsStoredWhateverTheBatchSize) {
  constexpr std::size_t kStep = gateway::AttlogUpload::kLinesPerStep;
  for (const std::size_t lines : {std::size_t{1}, kStep - 1, kStep, kStep + 1, 2 * kStep + 1}) {
    SCOPED_TRACE(lines);
    TestApp t;
    const uint16_t port = start_gateway(t);
    auto terminal = accepted_terminal(t, port, "SIM1");
    link_member_number(t, add_member(t, "Nimal Perera", "M-0001"), "12");
    punch_apart(terminal, "12", lines);
    const auto reply = terminal.upload();
    EXPECT_EQ(reply.body, "OK");
    EXPECT_EQ(terminal.kept(), 0u);
    EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), static_cast<int64_t>(lines));
    EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM attendance"), static_cast<int64_t>(lines));
    const std::string last = punch_time(lines - 1);
    EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events WHERE replace(scanned_at, 'T', ' ') = '" + last +
                                "' AND match_status = 'MATCHED'"),
              1);
    const auto events = punch_events(t);
    ASSERT_EQ(events.size(), lines);
    EXPECT_EQ(events.back()["scannedAt"], std::string(last).replace(10, 1, "T"));
  }
}

// A step ends early once a desk call waits for the writer, after its fewest
// lines, so the desk waits for a few lines rather than a whole step; with
// nobody waiting a step is whole. However the steps fall, every line is
// stored and announced once, in the order of the lines.
TEST(TerminalUpload, AStepEndsEarlyForADeskCallThatWaitsAfterItsFewestLines) {
  constexpr std::size_t kStep = gateway::AttlogUpload::kLinesPerStep;
  constexpr std::size_t kFewest = gateway::AttlogUpload::kFewestLinesPerStep;
  constexpr std::size_t kLines = 2 * kStep + 5;
  struct Case {
    const char* name;
    bool desk_waits;
    std::size_t lines_per_step;
  };
  for (const Case& c : {Case{"nobody waits", false, kStep}, Case{"the desk waits", true, kFewest}}) {
    SCOPED_TRACE(c.name);
    TestApp t;
    const uint16_t port = start_gateway(t);
    auto terminal = accepted_terminal(t, port, "SIM1");
    link_member_number(t, add_member(t, "Nimal Perera", "M-0001"), "12");
    punch_apart(terminal, "12", kLines);
    const gateway::QueryMap query{{"SN", "SIM1"}, {"table", "ATTLOG"}};
    std::size_t asked = 0;
    gateway::AttlogUpload upload(*t.state().db, *t.state().gateway, t.shell(), "127.0.0.1", query,
                                 terminal.log_body(), [&] {
                                   ++asked;
                                   return c.desk_waits;
                                 });
    ASSERT_FALSE(upload.next_step());  // the terminal noted and let in
    std::vector<int64_t> per_step;
    int64_t stored = 0;
    for (;;) {
      const auto reply = upload.next_step();
      const int64_t now = count_rows(t, "SELECT COUNT(*) FROM device_events");
      per_step.push_back(now - stored);
      stored = now;
      if (reply) {
        EXPECT_EQ(reply->body, "OK");
        break;
      }
      ASSERT_LT(per_step.size(), kLines) << "the upload stopped going on";
    }
    EXPECT_GT(asked, 0u);
    for (std::size_t i = 0; i + 1 < per_step.size(); ++i) {
      EXPECT_EQ(per_step[i], static_cast<int64_t>(c.lines_per_step)) << "step " << i;
    }
    EXPECT_EQ(stored, static_cast<int64_t>(kLines));
    const auto events = punch_events(t);
    ASSERT_EQ(events.size(), kLines);
    for (std::size_t i = 0; i < kLines; ++i) {
      EXPECT_EQ(events[i]["scannedAt"], punch_time(i).replace(10, 1, "T")) << "event " << i;
    }
  }
}

namespace {

// A backup of the gym as it is now, with one member made, that the owner
// restores with "owner-pass"; the owner is signed in.
std::filesystem::path backup_with_owner_password(TestApp& t, const std::string& name) {
  const std::string owner = t.sign_in_as("OWNER");
  const auto backup = t.chosen_dir() / name;
  auto conn = t.db();
  db::execute(*conn, "UPDATE users SET password_hash = ?1, email = 'owner@iron.example' WHERE id = ?2",
              users::hash_secret("owner-pass"), owner);
  set_app_meta(*conn, "member_seq", "1");  // as the member's creation would have left it
  backup::backup_database_to(*conn, backup, t.data_dir());
  return backup;
}

}  // namespace

// The gateway keeps the accepted terminals in memory and reads them again
// after every change of the data. A terminal whose acceptance went with a
// restore is asked to keep its logs, and nothing of them is stored.
TEST(TerminalUpload, ATerminalTheDataNoLongerAcceptsKeepsItsLogs) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  link_member_number(t, add_member(t, "Nimal Perera", "M-0001"), "12");
  const auto backup = backup_with_owner_password(t, "before-the-terminal.db");
  auto terminal = accepted_terminal(t, port, "SIM1");
  t.sign_in_as("OWNER");
  t.ok("restore_backup", {{"path", backup.string()}, {"ownerPassword", "owner-pass"}});
  // The restore starts the gateway again once it has answered.
  EXPECT_TRUE(wait_until([&] {
    const auto status = gateway_status(t);
    return status.state == "RUNNING" && status.port == port;
  })) << gateway_status(t).message;

  terminal.punch("12", "2024-03-05 07:00:00");
  terminal.punch("12", "2024-03-05 18:00:00");
  auto reply = terminal.upload();
  // Unanswered only while the new listener comes up: the terminal tries again.
  for (const auto give_up = std::chrono::steady_clock::now() + kHangGuard;
       reply.status == 0 && std::chrono::steady_clock::now() < give_up;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    reply = terminal.upload();
  }
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.body, "ERROR");
  EXPECT_EQ(terminal.kept(), 2u);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), 0);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM attendance"), 0);
  EXPECT_TRUE(punch_events(t).empty());
}

// The owner restores a backup while a terminal's upload is half stored: the
// steps stored before went with the replaced data, so the terminal is not
// told "OK" but asked to send again, and its whole batch lands, each line
// once, in the restored data.
TEST(TerminalUpload, ARestoreBetweenStepsLosesNoLineTheTerminalWasAnsweredFor) {
  constexpr auto kStep = static_cast<int64_t>(gateway::AttlogUpload::kLinesPerStep);
  TestApp t;
  const uint16_t port = start_gateway(t);
  auto terminal = accepted_terminal(t, port, "SIM1");
  link_member_number(t, add_member(t, "Nimal Perera", "M-0001"), "12");
  const auto backup = backup_with_owner_password(t, "same-gym.db");
  punch_apart(terminal, "12", 3 * kStep);
  auto restored = call_after_first_step(t, "restore_backup", {{"path", backup.string()}, {"ownerPassword", "owner-pass"}});

  const auto first = terminal.upload();
  const Answer restore = answered(restored);
  t.shell().set_on_emit({});
  EXPECT_TRUE(restore.ok) << restore.json;
  EXPECT_EQ(first.status, 503);
  EXPECT_EQ(first.body, "ERROR");

  // The terminal sends its logs again until they are taken, as it does while
  // the gateway restarts.
  const auto give_up = std::chrono::steady_clock::now() + kHangGuard;
  while (terminal.kept() > 0 && std::chrono::steady_clock::now() < give_up) {
    if (terminal.upload().body != "OK") std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(terminal.kept(), 0u);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), 3 * kStep);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM attendance"), 3 * kStep);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM attendance a JOIN device_events e ON e.attendance_id = a.id"),
            3 * kStep);
}

// The desk enrols a member while a terminal uploads punches of its own user
// 10001 (the first number the program hands out): the member gets another
// number, none of those punches becomes the member's, and no command renames
// the terminal's user.
TEST(TerminalUpload, EnrolmentDuringAnUploadNeverHandsOutANumberTheUploadCarries) {
  constexpr std::size_t kStep = gateway::AttlogUpload::kLinesPerStep;
  TestApp t;
  const uint16_t port = start_gateway(t);
  auto terminal = accepted_terminal(t, port, "SIM1");
  const std::string member = add_member(t, "Asha Fernando", "M-0001");
  punch_apart(terminal, "12", kStep);
  punch_apart(terminal, "10001", 2 * kStep, kStep);
  auto enrolled = call_after_first_step(t, "enroll_fingerprint", {{"memberId", member}});

  EXPECT_EQ(terminal.upload().body, "OK");
  const Answer enrolment = answered(enrolled);
  t.shell().set_on_emit({});
  ASSERT_TRUE(enrolment.ok) << enrolment.json;
  EXPECT_EQ(nlohmann::json::parse(enrolment.json)["deviceUserId"], "10002");
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM attendance WHERE member_id = '" + member + "'"), 0);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events WHERE device_user_id = '10001' AND "
                          "match_status = 'UNKNOWN_USER'"),
            static_cast<int64_t>(2 * kStep));
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_commands WHERE device_user_id = '10001'"), 0);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_commands WHERE device_user_id = '10002' AND "
                          "command_type = 'USERINFO'"),
            1);
}

// A pay run made or recalculated while a terminal uploads the month's staff
// scans is built from the whole upload: every day worked, none counted as a
// day of 0 minutes for want of a check-out still to come.
TEST(TerminalUpload, APayRunDuringAnUploadIsBuiltFromTheWholeUpload) {
  constexpr int kStaff = 20;
  constexpr int kDays = 18;  // 40 lines a day: the first step ends halfway through a day
  for (const std::string command : {"create_payroll_run", "recalculate_payroll_run"}) {
    SCOPED_TRACE(command);
    TestApp t;
    const uint16_t port = start_gateway(t);
    auto terminal = accepted_terminal(t, port, "SIM1");
    for (int s = 0; s < kStaff; ++s) {
      const std::string staff = t.add_user("TRAINER", "coach" + std::to_string(s));
      t.ok("save_salary_config", {{"userId", staff}, {"config", payroll_fixture::monthly_config(5'000'000)}});
      link_staff_number(t, staff, std::to_string(500 + s));
    }
    for (int day = 1; day <= kDays; ++day) {
      for (const char* time : {"08:00:00", "17:00:00"}) {
        char when[32];
        std::snprintf(when, sizeof when, "2024-03-%02d %s", day, time);
        for (int s = 0; s < kStaff; ++s) terminal.punch(std::to_string(500 + s), when);
      }
    }
    nlohmann::json args = {{"period", "2024-03"}};
    if (command == "recalculate_payroll_run") args = {{"id", t.ok("create_payroll_run", args)["run"]["id"]}};
    auto built = call_after_first_step(t, command, args);

    EXPECT_EQ(terminal.upload().body, "OK");
    const Answer run = answered(built);
    t.shell().set_on_emit({});
    ASSERT_TRUE(run.ok) << run.json;
    const auto payslips = nlohmann::json::parse(run.json)["payslips"];
    ASSERT_EQ(payslips.size(), static_cast<std::size_t>(kStaff));
    for (const auto& payslip : payslips) {
      EXPECT_EQ(payslip["daysWorked"], kDays) << payslip["staffName"];
      EXPECT_EQ(payslip["minutesWorked"], kDays * 9 * 60) << payslip["staffName"];
    }
  }
}

// A batch a terminal sends while a pay run or an enrolment waits for the
// writer (or runs) is held until that call has run, and is then stored
// whole; held past the limit, it is answered "ERROR", nothing of it is
// stored, and the terminal's resend stores it whole.
TEST(TerminalUpload, ABatchSentWhileAPayRunOrAnEnrolmentWaitsIsStoredWholeAfterItOrOnItsResend) {
  constexpr std::size_t kLines = 3 * gateway::AttlogUpload::kLinesPerStep;
  const struct {
    const char* command;
    // The writer is freed before the upload's hold runs out; else only once
    // the upload has been answered.
    bool freed_in_time;
  } cases[] = {
      {"create_payroll_run", true},
      {"create_payroll_run", false},
      {"enroll_fingerprint", true},
      {"enroll_fingerprint", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.freed_in_time ? ", freed in time" : ", freed late"));
    TestApp t;
    const uint16_t port = start_gateway(t);
    auto terminal = accepted_terminal(t, port, "SIM1");
    const std::string coach = t.add_user("TRAINER", "coach");
    t.ok("save_salary_config", {{"userId", coach}, {"config", payroll_fixture::monthly_config(5'000'000)}});
    link_staff_number(t, coach, "500");
    const std::string member = add_member(t, "Asha Fernando", "M-0001");
    punch_apart(terminal, "500", kLines);
    const nlohmann::json args = std::string(c.command) == "create_payroll_run"
                                    ? nlohmann::json{{"period", "2024-03"}}
                                    : nlohmann::json{{"memberId", member}};
    if (c.freed_in_time) {
      // However slowly the call runs once freed, the upload outwaits it.
      auto& control = *t.state().gateway;
      std::lock_guard lock(control.mutex);
      control.listen.upload_hold = std::chrono::duration_cast<std::chrono::milliseconds>(kHangGuard);
    }

    // The call waits for the writer, which the test holds.
    std::promise<void> free_writer;
    post_quietly(t.app().db_workers().writer(), [held = free_writer.get_future().share()] { held.wait(); });
    auto call = std::make_shared<std::promise<Answer>>();
    auto call_answer = call->get_future();
    dispatch(t.app(), c.command, args, [call](Answer a) { call->set_value(std::move(a)); });
    auto upload = std::async(std::launch::async, [&terminal] { return terminal.upload(); });

    if (c.freed_in_time) {
      // The gateway has the batch in hand (it notes its numbers before it
      // waits for its turn) before the writer is freed.
      const bool batch_in_hand =
          wait_until([&] { return t.state().gateway->received_numbers.contains("500"); }, kHangGuard);
      free_writer.set_value();
      ASSERT_TRUE(batch_in_hand);
      const auto reply = upload.get();
      EXPECT_EQ(reply.body, "OK");
      // Answered only after the call had run.
      EXPECT_EQ(call_answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    } else {
      // Answered while the writer is still held: it waited a bounded time.
      const bool answered_while_held = upload.wait_for(kHangGuard) == std::future_status::ready;
      if (!answered_while_held) free_writer.set_value();
      ASSERT_TRUE(answered_while_held);
      const auto reply = upload.get();
      EXPECT_EQ(reply.status, 503);
      EXPECT_EQ(reply.body, "ERROR");
      EXPECT_EQ(terminal.kept(), kLines);
      EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), 0);
      free_writer.set_value();
      ASSERT_EQ(call_answer.wait_for(kHangGuard), std::future_status::ready);
      EXPECT_EQ(terminal.upload().body, "OK");
    }
    const Answer answer = answered(call_answer);
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(terminal.kept(), 0u);
    EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events WHERE match_status = 'MATCHED'"),
              static_cast<int64_t>(kLines));
    if (std::string(c.command) == "create_payroll_run") {
      // Built before the batch was stored, not from part of it.
      EXPECT_EQ(nlohmann::json::parse(answer.json)["payslips"][0]["daysWorked"], 0);
    }
  }
}
