// Fingerprint enrolment, linking and removal for members and staff: number
// allocation, the terminal choice, the queued commands, re-matching earlier
// unknown punches, and that each operation is all or nothing.

#include "attendance/fingerprint_links.hpp"

#include <gtest/gtest.h>

#include "core/ids.hpp"
#include "core/clock.hpp"
#include "db/meta.hpp"
#include "terminals/terminal_acceptance.hpp"
#include "support/gym_fixture.hpp"
#include "support/terminal_simulator.hpp"

using namespace ombrelin;
using namespace testing_support;
using nlohmann::json;

namespace {

// Seeds the gym, registers a terminal whose id and serial are both serial, and accepts it, so
// enrolment can choose it. The SELECT joins tenant and branch to take their ids, and ?1 fills both
// id and serial_number.
void add_device(TestApp& t, const std::string& serial) {
  t.seed_gym();
  auto conn = t.db();
  db::execute(*conn,
              "INSERT INTO devices(id, tenant_id, branch_id, serial_number, name, last_ip, created_at, updated_at) "
              "SELECT ?1, t.id, b.id, ?1, 'Fingerprint machine', '127.0.0.1', ?2, ?2 FROM tenant t JOIN branch b",
              serial, now_timestamp());
  terminals::accept_terminal(*conn, serial, "127.0.0.1");
}

// A raw punch stored as a terminal would have left it, of nobody yet.
void add_unknown_punch(TestApp& t, const std::string& number, const std::string& scanned_at,
                       const std::string& serial = "SIM1") {
  auto conn = t.db();
  // Stored as UNKNOWN_USER with raw_line as number, tab, time. Linking the number later turns such
  // rows into attendance, and enrolment treats the number as in use.
  db::execute(*conn,
              "INSERT INTO device_events(id, device_serial, device_user_id, scanned_at, raw_line, received_at, "
              "match_status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'UNKNOWN_USER')",
              new_id(), serial, number, scanned_at, number + "\t" + scanned_at, now_timestamp());
}

// Each device command's type and status in id order, for comparing what an operation queued or
// cancelled.
std::vector<std::pair<std::string, std::string>> queued(TestApp& t) {
  std::vector<std::pair<std::string, std::string>> commands;
  auto conn = t.db();
  auto rows = db::statement(*conn, "SELECT command_type, status FROM device_commands ORDER BY id");
  while (rows.executeStep()) commands.emplace_back(db::text(rows, 0), db::text(rows, 1));
  return commands;
}

}  // namespace

TEST(FingerprintEnrol, ChoosesTheTerminalOrSaysWhyItCannot) {
  TestApp t;
  t.sign_in_as("OWNER");
  const auto member = add_member(t, "Nimal Perera", "M-0001");
  // With no terminal at all, the refusal gives set-up advice.
  EXPECT_EQ(t.err("enroll_fingerprint", {{"memberId", member}}),
            "No fingerprint machine has connected yet. Point the machine's server address to this PC (see Devices) "
            "and try again.");
  add_device(t, "SIM1");
  add_device(t, "SIM2");
  // With two accepted terminals, no choice or an empty one is refused.
  EXPECT_EQ(t.err("enroll_fingerprint", {{"memberId", member}}), "Choose which fingerprint machine to use.");
  EXPECT_EQ(t.err("enroll_fingerprint", {{"memberId", member}, {"deviceSerial", ""}}),
            "Choose which fingerprint machine to use.");
  // Serials match exactly, so a different case or a leading space counts as unknown.
  EXPECT_EQ(t.err("enroll_fingerprint", {{"memberId", member}, {"deviceSerial", "sim1"}}),
            "That fingerprint machine is not known.");
  EXPECT_EQ(t.err("enroll_fingerprint", {{"memberId", member}, {"deviceSerial", " SIM1"}}),
            "That fingerprint machine is not known.");
  // Once the terminal is valid, the person is checked next.
  EXPECT_EQ(t.err("enroll_fingerprint", {{"memberId", "nobody"}, {"deviceSerial", "SIM1"}}), "Member not found.");
  EXPECT_EQ(t.err("enroll_staff_fingerprint", {{"userId", "nobody"}, {"deviceSerial", "SIM1"}}),
            "Staff member not found.");
  // The chosen terminal comes back in the answer.
  EXPECT_EQ(t.ok("enroll_fingerprint", {{"memberId", member}, {"deviceSerial", "SIM2"}})["deviceSerial"], "SIM2");

  // FRONT_DESK may neither enrol staff nor remove fingerprints.
  t.sign_in_as("FRONT_DESK");
  EXPECT_EQ(t.err("enroll_staff_fingerprint", {{"userId", t.add_user("TRAINER", "coach")}}),
            "You do not have permission to do this.");
  EXPECT_EQ(t.err("remove_fingerprint", {{"memberId", member}, {"deleteFromDevice", false}}),
            "You do not have permission to do this.");
  {
    auto conn = t.db();
    // Without the setup_complete mark, enrolment and linking are refused ahead of any other check.
    db::execute(*conn, "DELETE FROM app_meta WHERE key = 'setup_complete'");
  }
  EXPECT_EQ(t.err("enroll_fingerprint", {{"memberId", member}, {"deviceSerial", "SIM1"}}),
            "Finish the gym setup first.");
  EXPECT_EQ(t.err("link_device_user", {{"memberId", member}, {"deviceUserId", "25"}}), "Finish the gym setup first.");
}

TEST(FingerprintEnrol, CountsAcceptedTerminalsOnly) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  t.sign_in_as("OWNER");
  const auto member = add_member(t, "Nimal Perera", "M-0001");
  const auto staff = t.add_user("TRAINER", "coach");
  // A handshake from an unaccepted terminal leaves it waiting. Enrolment then points to Accept
  // instead of choosing that terminal.
  ASSERT_EQ(TerminalSimulator(port, "ROGUE1").handshake().status, 200);
  EXPECT_EQ(t.err("enroll_fingerprint", {{"memberId", member}}),
            "The fingerprint machine is waiting to be accepted. Press Accept beside it on the Fingerprint screen, then "
            "try again.");
  accepted_terminal(t, port, "SIM1");
  // With one terminal accepted and one waiting, enrolment picks the accepted one on its own.
  ASSERT_EQ(TerminalSimulator(port, "ROGUE2").handshake().status, 200);
  EXPECT_EQ(t.ok("enroll_fingerprint", {{"memberId", member}})["deviceSerial"], "SIM1");
  EXPECT_EQ(t.ok("enroll_staff_fingerprint", {{"userId", staff}})["deviceSerial"], "SIM1");
  // Naming a waiting terminal is refused as unknown, and nothing was queued for any terminal but
  // SIM1.
  EXPECT_EQ(t.err("enroll_fingerprint", {{"memberId", member}, {"deviceSerial", "ROGUE1"}}),
            "That fingerprint machine is not known.");
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_commands WHERE device_serial != 'SIM1'"), 0);
}

// A machine that made contact but waits for Accept is set up right: the
// refusal points to Accept, and keeps the set-up advice for no machine at all.
TEST(FingerprintEnrol, MachinesWaitingForAcceptanceArePointedToAccept) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  t.sign_in_as("FRONT_DESK");
  const auto member = add_member(t, "Nimal Perera", "M-0001");
  const std::string none =
      "No fingerprint machine has connected yet. Point the machine's server address to this PC (see Devices) and try "
      "again.";
  const std::string one =
      "The fingerprint machine is waiting to be accepted. Press Accept beside it on the Fingerprint screen, then try "
      "again.";
  const std::string several =
      "The fingerprint machines are waiting to be accepted. Press Accept beside the one to use on the Fingerprint "
      "screen, then try again.";
  EXPECT_EQ(t.err("enroll_fingerprint", {{"memberId", member}}), none);
  ASSERT_EQ(TerminalSimulator(port, "WAIT1").handshake().status, 200);
  // One waiting machine gives the singular message, with or without an empty serial; two give the
  // plural.
  EXPECT_EQ(t.err("enroll_fingerprint", {{"memberId", member}}), one);
  EXPECT_EQ(t.err("enroll_fingerprint", {{"memberId", member}, {"deviceSerial", ""}}), one);
  ASSERT_EQ(TerminalSimulator(port, "WAIT2").handshake().status, 200);
  EXPECT_EQ(t.err("enroll_fingerprint", {{"memberId", member}}), several);
  {
    // Taken off the machines screen: no longer waiting there.
    auto conn = t.db();
    // Removing the device rows clears the waiting count, so the waiting state is read from
    // devices.
    db::execute(*conn, "DELETE FROM devices");
  }
  EXPECT_EQ(t.err("enroll_fingerprint", {{"memberId", member}}), none);
  // None of the refusals queued a command.
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_commands"), 0);
}

TEST(FingerprintEnrol, AllocatesFromTheCounterSkippingNumbersInUseAndReEnrolKeepsTheNumber) {
  TestApp t;
  const auto owner = t.sign_in_as("OWNER");
  add_device(t, "SIM1");
  const auto member = add_member(t, "Nimal Perera", "M-0001");
  const auto coach = t.add_user("TRAINER", "coach");
  link_staff_number(t, coach, "10005");
  // Numbers in use: 10005 is held by staff and 10006 appears in an unmatched punch. The counter is
  // set to 10004.
  add_unknown_punch(t, "10006", "2024-03-05T07:00:00");
  {
    auto conn = t.db();
    set_app_meta(*conn, "device_user_seq", "10004");
  }
  // The counter passes 10005 and 10006, both in use, and stops at 10007, which it then stores.
  EXPECT_EQ(t.ok("enroll_fingerprint", {{"memberId", member}}).dump(),
            R"({"deviceUserId":"10007","deviceSerial":"SIM1"})");
  {
    auto conn = t.db();
    EXPECT_EQ(read_app_meta(*conn, "device_user_seq"), "10007");
    // The audit row names the signed-in owner and the member, with the number in details.
    auto audit = db::query_row(*conn,
                               "SELECT user_id, entity, entity_id, details FROM audit_log WHERE action = "
                               "'ENROLL_FINGERPRINT'");
    EXPECT_EQ(db::text(audit, 0), owner);
    EXPECT_EQ(db::text(audit, 1), "member");
    EXPECT_EQ(db::text(audit, 2), member);
    EXPECT_EQ(db::text(audit, 3), "10007");
  }
  {
    auto conn = t.db();
    // The first enrolment is marked done and its enrol command sent before enrolling again on
    // another terminal.
    db::execute(*conn, "UPDATE biometric_mappings SET fingerprint_status = 'ENROLLED'");
    db::execute(*conn, "UPDATE device_commands SET status = 'SENT' WHERE command_type = 'ENROLL_FP'");
  }
  add_device(t, "SIM2");
  // Re-enrolling keeps the number and cancels both earlier commands, the sent one included. It
  // queues a fresh pair on SIM2 and puts the mapping back to PENDING there.
  EXPECT_EQ(t.ok("enroll_fingerprint", {{"memberId", member}, {"deviceSerial", "SIM2"}})["deviceUserId"], "10007");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"USERINFO", "CANCELLED"}, {"ENROLL_FP", "CANCELLED"}, {"USERINFO", "PENDING"}, {"ENROLL_FP", "PENDING"}};
  EXPECT_EQ(queued(t), expected);
  auto conn = t.db();
  auto row = db::query_row(*conn, "SELECT fingerprint_status, device_serial FROM biometric_mappings");
  EXPECT_EQ(db::text(row, 0), "PENDING");
  EXPECT_EQ(db::text(row, 1), "SIM2");
}

TEST(FingerprintEnrol, StaffEnrolmentQueuesForTheStaffMember) {
  TestApp t;
  t.sign_in_as("MANAGER");
  add_device(t, "SIM1");
  const auto coach = t.add_user("TRAINER", "coach", "SUSPENDED");  // their own status plays no part
  // With no counter stored and no number in use, the first number allocated is 10001.
  EXPECT_EQ(t.ok("enroll_staff_fingerprint", {{"userId", coach}})["deviceUserId"], "10001");
  auto conn = t.db();
  // Two commands go to SIM1, tied to the staff user and to no member.
  EXPECT_EQ(db::scalar_integer(*conn,
                               "SELECT COUNT(*) FROM device_commands WHERE user_id = ?1 AND member_id IS "
                               "NULL AND device_serial = 'SIM1'",
                               coach),
            2);
  EXPECT_EQ(
      db::text(db::query_row(*conn, "SELECT fingerprint_status FROM staff_device_users WHERE user_id = ?1", coach), 0),
      "PENDING");
  // One audit row, with entity user.
  EXPECT_EQ(db::scalar_integer(*conn, "SELECT COUNT(*) FROM audit_log WHERE entity = 'user' AND entity_id = ?1", coach),
            1);
}

TEST(FingerprintEnrol, FailingHalfWayStoresNothing) {
  TestApp t;
  t.sign_in_as("OWNER");
  add_device(t, "SIM1");
  const auto member = add_member(t, "Nimal Perera", "M-0001");
  {
    auto conn = t.db();
    // Refuses only the enrol command, so the operation fails after its earlier writes may have
    // begun.
    db::execute(*conn,
                "CREATE TRIGGER refuse BEFORE INSERT ON device_commands WHEN NEW.command_type = 'ENROLL_FP' "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  EXPECT_EQ(t.err("enroll_fingerprint", {{"memberId", member}}).rfind("Database error: ", 0), 0u);
  // Everything rolls back: no commands, no mapping, no counter and no audit row.
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_commands"), 0);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM biometric_mappings"), 0);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM app_meta WHERE key = 'device_user_seq'"), 0);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM audit_log"), 0);
}

TEST(FingerprintName, TheTerminalGetsAPlainShortName) {
  struct Case {
    std::string name, shown;
  };
  // Each name and the Name= text the terminal gets. Apostrophes become spaces, runs of spaces and
  // tabs fold to one, and the ends are trimmed. Non-ASCII characters are dropped and the result is
  // cut to at most 24 characters, so a wholly non-ASCII name leaves Name empty.
  const Case cases[] = {
      {"Abc-Def  G'Hij", "Abc-Def G Hij"},      {"Abcdefg Hijklmn Opqrstu Vwxyzab", "Abcdefg Hijklmn Opqrstu"},
      {"\xC5\x8Csaka Tar\xC5\x8D", "saka Tar"}, {std::string(30, 'a'), std::string(24, 'a')},
      {"\xE5\xB1\xB1\xE7\x94\xB0", ""},         {"  Dr.\tJ.  Silva  ", "Dr. J. Silva"},
  };
  for (const auto& c : cases) {
    // The command always ends with Pri=0 after the name.
    EXPECT_EQ(attendance::userinfo_command("10001", c.name),
              "DATA UPDATE USERINFO PIN=10001\tName=" + c.shown + "\tPri=0")
        << c.name;
  }
}

TEST(FingerprintLink, RefusesBadNumbersAndNumbersHeldBySomeoneElse) {
  TestApp t;
  t.sign_in_as("OWNER");
  const auto member = add_member(t, "Nimal Perera", "M-0001");
  const auto other = add_member(t, "Kamala Silva", "M-0002");
  const auto coach = t.add_user("TRAINER", "coach");
  // A hyphen, nothing, only blanks, an inner space and a 25-character string are all refused.
  // Letters themselves are allowed, as A7 shows below.
  for (const char* typed : {"25-1", "", "   ", "2 5", "abcdefghijklmnopqrstuvwxy"}) {
    EXPECT_EQ(t.err("link_device_user", {{"memberId", member}, {"deviceUserId", typed}}),
              "Enter the user number shown on the fingerprint machine.")
        << typed;
  }
  // Surrounding spaces are trimmed, so " 25 " links as 25. The answer is how many earlier punches
  // were matched, none here. A link made by hand has no terminal and LINKED status.
  EXPECT_EQ(t.ok("link_device_user", {{"memberId", other}, {"deviceUserId", " 25 "}}), 0);
  EXPECT_EQ(count_rows(t,
                       "SELECT COUNT(*) FROM biometric_mappings WHERE device_user_id = '25' AND fingerprint_status "
                       "= 'LINKED' AND device_serial IS NULL"),
            1);
  // A number is unique across members and staff, and the refusal names whoever holds it.
  EXPECT_EQ(t.err("link_device_user", {{"memberId", member}, {"deviceUserId", "25"}}),
            "Machine user 25 is already linked to Kamala Silva.");
  EXPECT_EQ(t.err("link_staff_device_user", {{"userId", coach}, {"deviceUserId", "25"}}),
            "Machine user 25 is already linked to Kamala Silva.");
  t.ok("link_staff_device_user", {{"userId", coach}, {"deviceUserId", "A7"}});
  EXPECT_EQ(t.err("link_device_user", {{"memberId", member}, {"deviceUserId", "A7"}}),
            "Machine user A7 is already linked to Test coach.");
  EXPECT_EQ(t.err("link_device_user", {{"memberId", "nobody"}, {"deviceUserId", "26"}}), "Member not found.");

  // Linking the holder again replaces their row with a fresh one.
  std::string old_id;
  {
    auto conn = t.db();
    old_id = db::text(db::query_row(*conn, "SELECT id FROM biometric_mappings WHERE device_user_id = '25'"), 0);
    db::execute(*conn, "UPDATE biometric_mappings SET fingerprint_status = 'FAILED'");
  }
  // The FAILED status set above shows that the fresh row starts again as LINKED.
  t.ok("link_device_user", {{"memberId", other}, {"deviceUserId", "25"}});
  auto conn = t.db();
  auto row = db::query_row(*conn, "SELECT id, fingerprint_status FROM biometric_mappings WHERE member_id = ?1", other);
  EXPECT_NE(db::text(row, 0), old_id);
  EXPECT_EQ(db::text(row, 1), "LINKED");
}

TEST(FingerprintLink, TurnsEarlierUnknownPunchesIntoAttendanceWithoutEvents) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  auto terminal = accepted_terminal(t, port, "SIM1");
  // Number 25 punches three times, the second a minute after the first; number 40 punches in and
  // out.
  terminal.punch("25", "2024-03-05 09:00:00");
  terminal.punch("25", "2024-03-05 09:01:00");
  terminal.punch("25", "2024-03-05 11:00:00");
  terminal.punch("40", "2024-03-05 08:00:00");
  terminal.punch("40", "2024-03-05 17:00:00");
  ASSERT_EQ(terminal.upload().body, "OK");
  // Events from the upload are cleared, so later checks see only what linking emits.
  t.shell().clear_events();

  const auto member = add_member(t, "Nimal Perera", "M-0001");
  add_plan(t, member, "2024-03-01", "2024-03-31");
  // Linking 25 answers 2: the 09:00 and 11:00 punches become check-ins from SIM1, while 09:01
  // stays a duplicate with no attendance row.
  EXPECT_EQ(t.ok("link_device_user", {{"memberId", member}, {"deviceUserId", "25"}}), 2);
  EXPECT_EQ(count_rows(t,
                       "SELECT COUNT(*) FROM attendance WHERE member_id IN (SELECT member_id FROM "
                       "biometric_mappings) AND method = 'FINGERPRINT' AND device_serial = 'SIM1' AND "
                       "access_status = 'OK'"),
            2);
  EXPECT_EQ(count_rows(t,
                       "SELECT COUNT(*) FROM device_events WHERE device_user_id = '25' AND match_status = "
                       "'DUPLICATE' AND scanned_at = '2024-03-05T09:01:00' AND attendance_id IS NULL"),
            1);
  // After matching, the mapping carries SIM1.
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM biometric_mappings WHERE device_serial = 'SIM1'"), 1);

  const auto coach = t.add_user("TRAINER", "coach");
  // Staff number 40's two punches give one day, first in at 08:00 and last out at 17:00, and
  // linking answers 2.
  EXPECT_EQ(t.ok("link_staff_device_user", {{"userId", coach}, {"deviceUserId", "40"}}), 2);
  EXPECT_EQ(count_rows(t,
                       "SELECT COUNT(*) FROM staff_attendance WHERE first_in = '2024-03-05T08:00:00' AND "
                       "last_out = '2024-03-05T17:00:00'"),
            1);
  // Late matching emits no live punch events.
  EXPECT_TRUE(t.shell().events_named("attendance:punch").empty());
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM audit_log WHERE action = 'LINK_FINGERPRINT'"), 2);

  // From now on the number's punches match at once.
  terminal.punch("25", "2024-03-06 09:00:00");
  ASSERT_EQ(terminal.upload().body, "OK");
  // Once the number is linked, a new upload matches at once and emits a check-in event.
  EXPECT_EQ(t.shell().events_named("attendance:punch").at(0).payload["kind"], "CHECKED_IN");
}

namespace {

// What a gym's tables say about the punches of one terminal, in scan order.
std::vector<std::string> punch_outcomes(TestApp& t) {
  // One line per event: scan time and match status, then the access status, method and terminal of
  // its attendance row or -, then whether the event points to a row. After those comes one line
  // per staff working day.
  std::vector<std::string> lines;
  auto conn = t.db();
  // The join also requires the attendance row to point back at the event, so a link in one
  // direction only shows as -.
  auto events = db::statement(*conn,
                              "SELECT e.scanned_at, e.match_status, a.access_status, a.method, a.device_serial, "
                              "e.attendance_id IS NULL FROM device_events e LEFT JOIN attendance a "
                              "ON a.id = e.attendance_id AND a.external_event_id = e.id ORDER BY e.scanned_at");
  while (events.executeStep()) {
    lines.push_back(db::text(events, 0) + " " + db::text(events, 1) + " " + db::opt_text(events, 2).value_or("-") +
                    " " + db::opt_text(events, 3).value_or("-") + " " + db::opt_text(events, 4).value_or("-") +
                    (db::integer(events, 5) ? " no-row" : " row"));
  }
  auto days = db::statement(*conn, "SELECT work_date, first_in, last_out FROM staff_attendance ORDER BY work_date");
  while (days.executeStep()) {
    lines.push_back("day " + db::text(days, 0) + " " + db::text(days, 1) + " " + db::opt_text(days, 2).value_or("-"));
  }
  return lines;
}

}  // namespace

// One rule turns a punch into attendance: the same punches give the same
// check-ins, repeats, access states and working days whether the number
// was linked before they arrived or linked afterwards.
TEST(FingerprintLink, LateMatchingFollowsTheSameRuleAsAnUpload) {
  struct Case {
    const char* what;
    std::string status;                                      // the member's; empty for a staff member
    std::vector<std::pair<std::string, std::string>> plans;  // start, end
    std::vector<std::string> scans;                          // in time order
  };
  // Each case runs twice, with the number linked before the upload and after it, and the two
  // outcomes must be identical.
  const Case cases[] = {
      {"repeats within the window",
       "ACTIVE",
       {{"2024-03-01", "2024-03-31"}},
       {"2024-03-05 09:00:00", "2024-03-05 09:01:59", "2024-03-05 09:02:00", "2024-03-05 09:02:01"}},
      {"no plan covers the day", "ACTIVE", {{"2024-04-01", "2024-04-30"}}, {"2024-03-05 09:00:00"}},
      {"a suspended member",
       "SUSPENDED",
       {{"2024-03-01", "2024-03-31"}},
       {"2024-03-05 09:00:00", "2024-03-05 19:00:00"}},
      {"a staff member's days", "", {}, {"2024-03-05 17:00:00", "2024-03-06 08:00:00", "2024-03-06 17:30:00"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> outcomes[2];
    for (const bool linked_first : {true, false}) {
      TestApp t;
      const uint16_t port = start_gateway(t);
      auto terminal = accepted_terminal(t, port, "SIM1");
      std::string person;
      if (c.status.empty()) {
        person = t.add_user("TRAINER", "coach");
      } else {
        person = add_member(t, "Nimal Perera", "M-0001", c.status);
        for (const auto& [start, end] : c.plans) add_plan(t, person, start, end);
      }
      const std::string command = c.status.empty() ? "link_staff_device_user" : "link_device_user";
      // Staff link by userId and members by memberId, both to number 25.
      const json::object_t target = {{c.status.empty() ? "userId" : "memberId", person}, {"deviceUserId", "25"}};
      if (linked_first) t.ok(command, target);
      for (const auto& scan : c.scans) terminal.punch("25", scan);
      ASSERT_EQ(terminal.upload().body, "OK") << c.what;
      if (!linked_first) t.ok(command, target);
      outcomes[linked_first ? 0 : 1] = punch_outcomes(t);
    }
    EXPECT_EQ(outcomes[0], outcomes[1]) << c.what;
    // Members give one line per scan. The staff case adds two day lines for its two working dates.
    EXPECT_EQ(outcomes[0].size(), c.scans.size() + (c.status.empty() ? 2u : 0u)) << c.what;
  }
}

TEST(FingerprintRemove, DropsTheLinkCancelsWaitingCommandsAndCanDeleteFromTheTerminal) {
  TestApp t;
  t.sign_in_as("OWNER");
  const auto member = add_member(t, "Nimal Perera", "M-0001");
  // With no link, removal is refused and writes no audit row.
  EXPECT_EQ(t.err("remove_fingerprint", {{"memberId", member}, {"deleteFromDevice", true}}),
            "No fingerprint is linked.");
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM audit_log"), 0);

  t.ok("link_device_user", {{"memberId", member}, {"deviceUserId", "25"}});
  // Removing with deletion answers null and queues a delete for number 25, tied to the member.
  EXPECT_TRUE(t.ok("remove_fingerprint", {{"memberId", member}, {"deleteFromDevice", true}}).is_null());
  {
    auto conn = t.db();
    auto row = db::query_row(*conn, "SELECT device_serial, command_string, status, member_id FROM device_commands");
    EXPECT_EQ(db::opt_text(row, 0), std::nullopt);  // goes to whichever terminal polls first
    EXPECT_EQ(db::text(row, 1), "DATA DELETE USERINFO PIN=25");
    EXPECT_EQ(db::text(row, 2), "PENDING");
    EXPECT_EQ(db::text(row, 3), member);
  }
  // The mapping is gone, and the audit details hold the number.
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM biometric_mappings"), 0);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM audit_log WHERE action = 'REMOVE_FINGERPRINT' AND details = '25'"), 1);

  // The staff twin, after an enrolment still waiting, and without deleting.
  add_device(t, "SIM1");
  const auto coach = t.add_user("TRAINER", "coach");
  t.ok("enroll_staff_fingerprint", {{"userId", coach}});
  // Removing without deletion cancels both enrolment commands and queues no delete. The single
  // DELETE_USER row is the member's from above.
  t.ok("remove_staff_fingerprint", {{"userId", coach}, {"deleteFromDevice", false}});
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_commands WHERE user_id IS NOT NULL AND status = 'CANCELLED'"),
            2);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_commands WHERE command_type = 'DELETE_USER'"), 1);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM staff_device_users"), 0);
}
