// Checking members in at the front desk (by hand and by card QR) and the
// two attendance lists.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <future>
#include <set>

#include "attendance/member_attendance.hpp"
#include "backend/gym_fixtures.hpp"
#include "core/ids.hpp"
#include "core/clock.hpp"
#include "db/meta.hpp"
#include "support/gym_fixture.hpp"

using namespace ombrelin;
using namespace testing_support;
using nlohmann::json;

namespace {

// The card code the fixture's member is given; the case and spacing variants below must all lead
// back to it.
constexpr const char* kCard = "MRM-3F9A0C12BE";
constexpr const char* kNotACard = "That isn't an Ombrelin member card.";
constexpr const char* kCardReplaced =
    "This card isn't valid any more. It may have been replaced; print a new card from the member's profile.";

// Each test starts signed in as front desk, with one member whose card code is set directly in the
// database, so the tests know the code without reading it back.
struct DeskCheckIn : ::testing::Test {
  TestApp t;
  std::string desk_user;
  std::string member;
  void SetUp() override {
    desk_user = t.sign_in_as("FRONT_DESK");
    member = add_member(t, "Nimal Perera", "M-0001");
    set_card(member, kCard);
  }
  // Writes the code straight into members without going through a command.
  void set_card(const std::string& member_id, const std::string& code) {
    auto conn = t.db();
    db::execute(*conn, "UPDATE members SET card_code = ?1 WHERE id = ?2", code, member_id);
  }
  void set_meta(const std::string& key, const std::string& value) {
    auto conn = t.db();
    set_app_meta(*conn, key, value);
  }
  // Counts every attendance row, however it was recorded.
  int64_t check_ins() { return count_rows(t, "SELECT COUNT(*) FROM attendance"); }
};

}  // namespace

TEST_F(DeskCheckIn, CardTextsReachTheMemberWhoseCardItIs) {
  // A zero repeat window lets the same member check in six times in a row; otherwise the second
  // text would be refused as a repeat.
  set_meta("duplicate_scan_window_minutes", "0");
  // Upper and lower case, inner and outer spaces, no dashes, no prefix, tabs, newlines and an en
  // dash all name the same card, so each text gives a QR check-in of this member.
  for (const char* text : {"MRM-3F9A0C12BE", "mrm-3f9a0c12be", "  MRM 3F9A 0C12 BE  ", "MRM3F9A0C12BE", "3F9A0C12BE",
                           "\tmrm\u20133f9a-0c12-be\n"}) {
    const auto event = t.ok("qr_check_in", {{"code", text}});
    EXPECT_EQ(event["memberId"], member) << text;
    EXPECT_EQ(event["method"], "QR") << text;
  }
  // One row per text, six in all.
  EXPECT_EQ(check_ins(), 6);
}

TEST_F(DeskCheckIn, TextsThatAreNoCardOrNoLongerACardStoreNothing) {
  // The comments count the hexadecimal characters after the prefix; the fixture's card has ten. A
  // well-formed code that no member holds gets the replaced-card message, not the not-a-card one.
  const std::pair<const char*, const char*> cases[] = {
      {"", kNotACard},
      {"   ", kNotACard},
      {"MRM-3F9A0C12B", kNotACard},    // nine digits
      {"MRM-3F9A0C12BEE", kNotACard},  // eleven
      {"MRM-3F9A0C12BG", kNotACard},   // G is not hexadecimal
      {"MRR1:R-000042:3F9A0C12BE", kNotACard},  // a receipt's QR text
      {"MRM-", kNotACard},
      {"MRM-0000000000", kCardReplaced},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(t.err("qr_check_in", {{"code", text}}), message) << text;

  // Replacing the card leaves the old one unusable.
  t.sign_in_as("OWNER");
  // Reissuing is done as owner, and the command returns the new code as a string.
  const auto new_code = t.ok("reissue_member_card", {{"id", member}}).get<std::string>();
  EXPECT_EQ(t.err("qr_check_in", {{"code", kCard}}), kCardReplaced);
  // None of the refusals above stored a row.
  EXPECT_EQ(check_ins(), 0);
  EXPECT_EQ(t.ok("qr_check_in", {{"code", new_code}})["memberId"], member);
}

TEST_F(DeskCheckIn, OnlyExactlyZeroTurnsManualCheckInOff) {
  // Only the exact text "0" turns manual check-in off. A missing key, an empty text, a padded or
  // doubled zero and other words all leave it on.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {"0", false}, {std::nullopt, true}, {"1", true}, {"", true}, {" 0", true}, {"00", true}, {"off", true}};
  for (const auto& [value, allowed] : cases) {
    // A fresh app for each value, so no setting carries over from an earlier case.
    TestApp app;
    app.sign_in_as("FRONT_DESK");
    const auto who = add_member(app, "Kamala Silva", "M-0002");
    {
      auto conn = app.db();
      if (value) {
        set_app_meta(*conn, "allow_manual_checkin", *value);
      } else {
        db::execute(*conn, "DELETE FROM app_meta WHERE key = 'allow_manual_checkin'");
      }
      // The card is set so the QR check-in can still be tried while manual check-in is off.
      db::execute(*conn, "UPDATE members SET card_code = ?1 WHERE id = ?2", std::string(kCard), who);
    }
    // call returns the ok flag and the raw answer JSON instead of failing the test on an error.
    const auto answer = app.call("manual_check_in", {{"memberId", who}});
    EXPECT_EQ(answer.ok, allowed) << value.value_or("(missing)");
    if (!allowed) {
      EXPECT_EQ(json::parse(answer.json), "Manual check-in is turned off. Members must use the fingerprint machine.");
      // The card still works with the switch off.
      EXPECT_EQ(app.ok("qr_check_in", {{"code", kCard}})["method"], "QR");
    }
  }
}

TEST_F(DeskCheckIn, RecordsAuditsAndAnnouncesEachCheckInOnceWhileHoldingTheLock) {
  // An event sent while the command still holds the database keeps another
  // user of the database waiting until the command is over.
  std::vector<bool> database_busy_at_emit;
  std::vector<std::future<void>> waiting;  // kept so that the emit does not wait for them
  // On each emit, a task asks for the database and the hook waits up to 200 ms for it; a timeout
  // means the command still held the database while announcing.
  t.shell().set_on_emit([&] {
    // The future is kept because a discarded std::async future blocks in its destructor until its
    // task ends, which here would make the emit wait for the command itself.
    waiting.push_back(std::async(std::launch::async, [&] { auto conn = t.db(); }));
    database_busy_at_emit.push_back(waiting.back().wait_for(std::chrono::milliseconds(200)) ==
                                    std::future_status::timeout);
  });
  // A plan reaching far into the future makes access OK for both check-ins.
  add_plan(t, member, "2024-01-01", "2999-12-31");
  struct Case {
    const char* command;
    json args;
    const char* method;
    const char* action;
  };
  const Case cases[] = {{"manual_check_in", {{"memberId", member}}, "MANUAL", "MANUAL_CHECK_IN"},
                        {"qr_check_in", {{"code", kCard}}, "QR", "QR_CHECK_IN"}};
  // A zero window, so the QR check-in right after the manual one is not refused as a repeat.
  set_meta("duplicate_scan_window_minutes", "0");
  for (const auto& c : cases) {
    t.shell().clear_events();
    database_busy_at_emit.clear();
    // Local timestamps taken just before and just after the call bound scannedAt by string
    // comparison.
    const auto before = local_now_timestamp();
    const auto event = t.ok(c.command, c.args);
    const auto after = local_now_timestamp();

    // Every key, in the record's order.
    EXPECT_EQ(event, nlohmann::ordered_json::parse(R"({"kind":"CHECKED_IN","scannedAt":)" + event["scannedAt"].dump() +
                                 R"(,"method":")" + c.method + R"(","deviceUserId":null,"memberId":")" + member +
                                 R"(","memberName":"Nimal Perera","memberCode":"M-0001","accessStatus":"OK",)"
                                 R"("planEnd":"2999-12-31","staffUserId":null,"staffName":null})"))
        << c.command;
    const auto scan = event["scannedAt"].get<std::string>();
    EXPECT_GE(scan, before);
    EXPECT_LE(scan, after);

    // Exactly one announcement per check-in, and it carries the same record the command returned.
    const auto events = t.shell().events();
    ASSERT_EQ(events.size(), 1u) << c.command;
    EXPECT_EQ(events[0].name, "attendance:punch");
    EXPECT_EQ(events[0].payload, event);
    // The hook saw the database busy during that one emit.
    EXPECT_THAT(database_busy_at_emit, testing::ElementsAre(true)) << c.command;

    auto conn = t.db();
    // Joins the attendance row with its audit entry through entity id and action, then checks the
    // member, the scan time, the status, the desk user as creator and as auditing user, null
    // device fields, and the member id as audit details.
    auto row = db::query_row(*conn,
                             "SELECT a.id, a.member_id, a.scanned_at, a.method, a.access_status, a.created_by, "
                             "a.device_serial IS NULL, a.external_event_id IS NULL, l.user_id, l.details "
                             "FROM attendance a JOIN audit_log l ON l.entity_id = a.id "
                             "AND l.entity = 'attendance' AND l.action = ?1 WHERE a.method = ?2",
                             std::string(c.action), std::string(c.method));
    EXPECT_EQ(db::text(row, 1), member);
    EXPECT_EQ(db::text(row, 2), scan);
    EXPECT_EQ(db::text(row, 4), "OK");
    EXPECT_EQ(db::text(row, 5), desk_user);
    EXPECT_EQ(db::integer(row, 6), 1);
    EXPECT_EQ(db::integer(row, 7), 1);
    EXPECT_EQ(db::text(row, 8), desk_user);
    EXPECT_EQ(db::text(row, 9), member);
  }
  // The hook captures locals by reference, so it is removed before they go out of scope.
  t.shell().set_on_emit(nullptr);
}

// No window is set here, so the default window applies and an immediate second check-in is refused
// by either method.
TEST_F(DeskCheckIn, ACheckInInsideTheRepeatWindowIsRefusedWithTheName) {
  t.ok("manual_check_in", {{"memberId", member}});
  t.shell().clear_events();
  EXPECT_EQ(t.err("manual_check_in", {{"memberId", member}}), "Nimal Perera already checked in a moment ago.");
  EXPECT_EQ(t.err("qr_check_in", {{"code", kCard}}), "Nimal Perera already checked in a moment ago.");
  // The refusals add no row, no audit entry and no event.
  EXPECT_EQ(check_ins(), 1);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM audit_log WHERE entity = 'attendance'"), 1);
  EXPECT_TRUE(t.shell().events().empty());

  // A terminal punch recorded a minute ago counts as well.
  const auto other = add_member(t, "Kamala Silva", "M-0002");
  // A fingerprint punch one minute before now, for a second member, also falls inside the default
  // window.
  gym_fixtures::add_visit(t, other, *attendance::scan_minus_minutes(local_now_timestamp(), 1), std::string("SIM1"),
                          "FINGERPRINT");
  EXPECT_EQ(t.err("manual_check_in", {{"memberId", other}}), "Kamala Silva already checked in a moment ago.");
  // Outside the window the next check-in is recorded.
  set_meta("duplicate_scan_window_minutes", "0");
  // With the window at zero the same member is accepted; having no plan, the member gets
  // NO_ACTIVE_PLAN.
  EXPECT_EQ(t.ok("manual_check_in", {{"memberId", other}})["accessStatus"], "NO_ACTIVE_PLAN");
}

TEST_F(DeskCheckIn, ATerminalPunchAMinuteAfterADeskCheckInIsADuplicate) {
  // The member's device number ties the terminal's punches to this member.
  link_member_number(t, member, "1001");
  const uint16_t port = start_gateway(t);
  auto terminal = accepted_terminal(t, port, "SIM1");
  t.sign_in_as("FRONT_DESK");
  const auto scan = t.ok("qr_check_in", {{"code", kCard}})["scannedAt"].get<std::string>();
  t.shell().clear_events();

  // Passing -1 gives one minute after the desk scan. The character at index 10, the 'T' between
  // date and time, is replaced by a space before the punch is sent.
  auto punch_time = *attendance::scan_minus_minutes(scan, -1);
  punch_time[10] = ' ';
  terminal.punch("1001", punch_time);
  // The upload is accepted, but the punch is stored as a DUPLICATE device event rather than as a
  // second attendance row.
  EXPECT_EQ(terminal.upload().body, "OK");
  EXPECT_EQ(check_ins(), 1);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events WHERE match_status = 'DUPLICATE'"), 1);
  // The punch's announcement can arrive after the upload's answer, so the test waits for it.
  ASSERT_TRUE(wait_until([&] { return !t.shell().events_named("attendance:punch").empty(); }));
  EXPECT_EQ(t.shell().events_named("attendance:punch")[0].payload["kind"], "DUPLICATE");
}

TEST_F(DeskCheckIn, BarredMembersAreCheckedInWithTheStatusThatBarsThem) {
  struct Case {
    const char* status;
    std::optional<std::pair<std::string, std::string>> plan;
    const char* access;
    json plan_end;
  };
  // A plan that ended yesterday counts as no active plan.
  const std::string yesterday = gym_fixtures::days_from_today(-1);
  const Case cases[] = {
      {"SUSPENDED", std::pair{std::string("2024-01-01"), std::string("2999-12-31")}, "MEMBER_SUSPENDED", "2999-12-31"},
      {"INACTIVE", std::pair{std::string("2024-01-01"), std::string("2999-12-31")}, "MEMBER_INACTIVE", "2999-12-31"},
      {"ACTIVE", std::pair{std::string("2024-01-01"), yesterday}, "NO_ACTIVE_PLAN", yesterday},
      {"ACTIVE", std::nullopt, "NO_ACTIVE_PLAN", nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each member gets its own ten-character code that differs only in the last character, from A0
    // to A3.
    const std::string code = "MRM-00000000A" + std::to_string(n);
    const auto who = add_member(t, "Member " + std::to_string(n), "M-1" + std::to_string(n), c.status);
    ++n;
    set_card(who, code);
    if (c.plan) add_plan(t, who, c.plan->first, c.plan->second);
    // A barred member is still checked in: the bar shows only in accessStatus, and planEnd is the
    // plan's end, or null when there is no plan.
    const auto event = t.ok("qr_check_in", {{"code", code}});
    EXPECT_EQ(event["accessStatus"], c.access) << c.status;
    EXPECT_EQ(event["planEnd"], c.plan_end) << c.status;
    auto conn = t.db();
    EXPECT_EQ(db::scalar_integer(*conn, "SELECT COUNT(*) FROM attendance WHERE member_id = ?1 AND access_status = ?2",
                                 who, std::string(c.access)),
              1)
        << c.status;
  }
}

TEST_F(DeskCheckIn, RefusalsStoreNothing) {
  EXPECT_EQ(t.err("manual_check_in", {{"memberId", "no-such-member"}}), "Member not found.");
  // An empty member id is refused like an unknown one.
  EXPECT_EQ(t.err("manual_check_in", {{"memberId", ""}}), "Member not found.");

  // Trainers may not check in members by either method.
  t.sign_in_as("TRAINER");
  EXPECT_EQ(t.err("manual_check_in", {{"memberId", member}}), "You do not have permission to do this.");
  EXPECT_EQ(t.err("qr_check_in", {{"code", kCard}}), "You do not have permission to do this.");

  t.sign_in_as("MANAGER");
  // With setup marked unfinished, even a manager is refused.
  set_meta("setup_complete", "0");
  EXPECT_EQ(t.err("manual_check_in", {{"memberId", member}}), "Finish the gym setup first.");
  EXPECT_EQ(t.err("qr_check_in", {{"code", kCard}}), "Finish the gym setup first.");
  // The card text is judged before the database.
  EXPECT_EQ(t.err("qr_check_in", {{"code", "hello"}}), kNotACard);

  // None of the refusals left a row, an audit entry or an announcement.
  EXPECT_EQ(check_ins(), 0);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM audit_log WHERE entity = 'attendance'"), 0);
  EXPECT_TRUE(t.shell().events_named("attendance:punch").empty());
}

namespace {

// Attendance lists over two members on a seeded gym; today is the local date at the moment the
// fixture is built.
struct AttendanceLists : ::testing::Test {
  TestApp t;
  std::string ann, bo;
  std::string today = local_today();
  void SetUp() override {
    t.seed_gym();
    ann = add_member(t, "Ann", "M-0001");
    bo = add_member(t, "Bo", "M-0002");
  }
  // {check-ins, members} as count_attendance gives them.
  std::pair<int64_t, int64_t> counts(const json& args) {
    const json got = t.ok("count_attendance", args);
    return {got["checkIns"].get<int64_t>(), got["members"].get<int64_t>()};
  }
  std::vector<std::string> scans(const json& args) {
    std::vector<std::string> out;
    for (const auto& row : t.ok("list_attendance", args)) out.push_back(row["scannedAt"].get<std::string>());
    return out;
  }
  // Inserts a raw terminal event. The status defaults to UNKNOWN_USER, the kind unknown_punches
  // lists, and raw_line is the number and the time joined by a tab.
  void add_punch(const std::string& number, const std::string& serial, const std::string& scanned_at,
                 const std::string& status = "UNKNOWN_USER") {
    auto conn = t.db();
    const std::string line = number + "\t" + scanned_at;
    db::execute(*conn,
                "INSERT INTO device_events(id, device_serial, device_user_id, scanned_at, raw_line, received_at, "
                "match_status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                new_id(), serial, number, scanned_at, line, now_timestamp(), status);
  }
};

}  // namespace

TEST_F(AttendanceLists, CheckInsDefaultToTodayAndFilterByRangeAndMember) {
  const std::string yesterday = gym_fixtures::days_from_today(-1);
  gym_fixtures::add_visit(t, ann, yesterday + "T23:59:59");
  gym_fixtures::add_visit(t, ann, today + "T00:00:00");
  gym_fixtures::add_visit(t, bo, today + "T12:30:00", std::string("SIM1"), "FINGERPRINT");
  t.sign_in_as("TRAINER");

  // Newest first; the visit one second before midnight the day before lies outside the default
  // range.
  const std::vector<std::string> todays = {today + "T12:30:00", today + "T00:00:00"};
  EXPECT_EQ(scans(json::object()), todays);
  EXPECT_EQ(scans({{"from", ""}, {"to", ""}}), todays);
  const std::vector<std::string> both_days = {today + "T12:30:00", today + "T00:00:00", yesterday + "T23:59:59"};
  EXPECT_EQ(scans({{"from", yesterday}, {"to", today}}), both_days);
  // Each bound falls back to today on its own.
  EXPECT_EQ(scans({{"from", yesterday}}), both_days);
  EXPECT_EQ(scans({{"from", yesterday}, {"to", ""}}), both_days);
  // A range that ends yesterday still starts today, so its start is after its end and nothing
  // matches.
  EXPECT_TRUE(scans({{"to", yesterday}}).empty());
  EXPECT_EQ(scans({{"from", yesterday}, {"to", today}, {"memberId", ann}}),
            (std::vector<std::string>{today + "T00:00:00", yesterday + "T23:59:59"}));
  EXPECT_TRUE(scans({{"from", today}, {"to", yesterday}}).empty());
  EXPECT_TRUE(scans({{"memberId", ""}}).empty());  // an empty member id is a value
  // Unreadable days match nothing rather than falling back to today.
  EXPECT_TRUE(scans({{"from", "not a day"}, {"to", "not a day"}}).empty());

  // The counts cover the same rows as the list of the same range.
  const std::vector<json> ranges = {json::object(),
                                    {{"from", yesterday}, {"to", today}},
                                    {{"from", yesterday}},
                                    {{"to", yesterday}},
                                    {{"from", today}, {"to", yesterday}},
                                    {{"from", "not a day"}, {"to", "not a day"}}};
  // For each range, the counts must equal the list's length and its number of distinct members.
  for (const json& range : ranges) {
    std::set<std::string> members;
    for (const auto& row : t.ok("list_attendance", range)) members.insert(row["memberId"].get<std::string>());
    EXPECT_EQ(counts(range), (std::pair<int64_t, int64_t>(scans(range).size(), members.size()))) << range.dump();
  }
  // Three check-ins by two members over the two days.
  EXPECT_EQ(counts({{"from", yesterday}, {"to", today}}), (std::pair<int64_t, int64_t>(3, 2)));

  const auto rows = t.ok("list_attendance", {{"memberId", bo}});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["memberName"], "Bo");
  EXPECT_EQ(rows[0]["deviceSerial"], "SIM1");
  EXPECT_EQ(rows[0]["method"], "FINGERPRINT");
}

TEST_F(AttendanceLists, ALongRangeGivesTheNewestFiveThousandCheckIns) {
  {
    auto conn = t.db();
    db::Transaction tx(*conn);
    // 5,001 check-ins one second apart from midnight on.
    db::execute(*conn,
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                "INSERT INTO attendance(id, tenant_id, branch_id, member_id, scanned_at, method, access_status, "
                "created_at) SELECT lower(hex(randomblob(16))), t.id, b.id, ?1, "
                "strftime('%Y-%m-%dT%H:%M:%S', '2024-05-01 00:00:00', '+' || i || ' seconds'), 'MANUAL', 'OK', ?2 "
                "FROM n, tenant t, branch b",
                ann, now_timestamp());
    tx.commit();
  }
  t.sign_in_as("FRONT_DESK");
  const auto got = scans({{"from", "2024-05-01"}, {"to", "2024-05-01"}});
  ASSERT_EQ(got.size(), 5000u);
  // The list keeps the newest 5,000 rows: the newest is 5,000 seconds after midnight, 01:23:20,
  // and the dropped row is the first one, at 00:00:00.
  EXPECT_EQ(got.front(), "2024-05-01T01:23:20");
  EXPECT_EQ(got.back(), "2024-05-01T00:00:01");
  // The range's real size, which the cut list cannot give.
  gym_fixtures::add_visit(t, bo, "2024-05-01T23:00:00");
  // Counts ignore the cut: 5,001 rows plus one more visit, by two members, while the next day has
  // none.
  EXPECT_EQ(counts({{"from", "2024-05-01"}, {"to", "2024-05-01"}}), (std::pair<int64_t, int64_t>(5002, 2)));
  EXPECT_EQ(counts({{"from", "2024-05-02"}, {"to", "2024-05-02"}}), (std::pair<int64_t, int64_t>(0, 0)));
}

TEST_F(AttendanceLists, UnknownPunchesGiveOneLinePerNumberWithCountLatestTimeAndLastSerial) {
  // MATCHED and DUPLICATE punches are left out, so number 1001 has four punches and number 55 is
  // not listed at all; lines come newest first.
  add_punch("1001", "ZK-B", "2024-03-05T07:00:00");
  add_punch("1001", "ZK-A", "2024-03-05T07:05:00");
  add_punch("1001", "ZK-B", "2024-03-05T07:10:00");
  add_punch("1001", "ZK-A", "2024-03-06T08:00:00");
  add_punch("1001", "ZK-C", "2024-03-07T08:00:00", "MATCHED");
  add_punch("1001", "ZK-C", "2024-03-07T08:01:00", "DUPLICATE");
  add_punch("77", "ZK-A", "2024-03-05T09:00:00");
  add_punch("55", "ZK-A", "2024-03-09T09:00:00", "MATCHED");

  t.sign_in_as("TRAINER");
  EXPECT_EQ(t.err("unknown_punches"), "You do not have permission to do this.");
  t.sign_in_as("FRONT_DESK");
  const auto rows = t.ok("unknown_punches");
  EXPECT_EQ(rows.dump(),
            R"([{"deviceUserId":"1001","deviceSerial":"ZK-B","punches":4,"lastScannedAt":"2024-03-06T08:00:00"},)"
            R"({"deviceUserId":"77","deviceSerial":"ZK-A","punches":1,"lastScannedAt":"2024-03-05T09:00:00"}])");
}

TEST_F(AttendanceLists, UnknownPunchesListAtMostTwoHundredNumbers) {
  for (int i = 0; i < 201; ++i) {
    char scan[32];
    // Number 5000 + i punches at minute i, so 5200 is the newest and 5000, the oldest, is the one
    // left out.
    std::snprintf(scan, sizeof scan, "2024-03-05T%02d:%02d:00", i / 60, i % 60);
    add_punch(std::to_string(5000 + i), "ZK-A", scan);
  }
  t.sign_in_as("OWNER");
  const auto rows = t.ok("unknown_punches");
  ASSERT_EQ(rows.size(), 200u);
  EXPECT_EQ(rows.front()["deviceUserId"], "5200");
  EXPECT_EQ(rows.back()["deviceUserId"], "5001");
}

// Runs the headless driver three times on one data directory. The first run sets up the gym and
// saves a member, the second signs in and reads the card code, and the third checks in by card,
// tries a manual repeat and lists.
TEST(AttendanceDeskDriver, CardCheckInRepeatAndListThroughTheHeadlessDriver) {
  using gym_fixtures::driver_request;
  TempDir dir;
  const std::string data = dir.path().string();
  auto first = gym_fixtures::driver_answers(
      run_driver(data, {gym_fixtures::driver_setup(),
                        driver_request("save_member", {{"input", {{"fullName", "Nimal Perera"}}}})}));
  ASSERT_EQ(first.size(), 2u);
  const std::string member = first[1]["ok"].get<std::string>();
  auto second = gym_fixtures::driver_answers(
      run_driver(data, {gym_fixtures::driver_login(), driver_request("get_member", {{"id", member}})}));
  ASSERT_EQ(second.size(), 2u);
  std::string card = second[1]["ok"]["cardCode"].get<std::string>();
  // Lower-cased so the driver is shown to accept the code in any case.
  for (char& c : card) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  const auto run = run_driver(data, {gym_fixtures::driver_login(), driver_request("qr_check_in", {{"code", card}}),
                                     driver_request("manual_check_in", {{"memberId", member}}),
                                     driver_request("list_attendance"), driver_request("unknown_punches")});
  std::vector<nlohmann::ordered_json> events;
  // Output lines with an "event" key are announcements; the other lines are the answers.
  for (const auto& line : run.out_lines()) {
    auto parsed = nlohmann::ordered_json::parse(line);
    if (parsed.contains("event")) events.push_back(parsed);
  }
  const auto answers = gym_fixtures::driver_answers(run);
  // The sign-in plus four requests give five answers.
  ASSERT_EQ(answers.size(), 5u) << run.out << run.err;
  const auto event = answers[1]["ok"];
  EXPECT_EQ(event["memberId"], member);
  EXPECT_EQ(event["method"], "QR");
  EXPECT_EQ(event["accessStatus"], "NO_ACTIVE_PLAN");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event"], "attendance:punch");
  EXPECT_EQ(events[0]["payload"], event);
  EXPECT_EQ(answers[2]["err"], "Nimal Perera already checked in a moment ago.");
  ASSERT_EQ(answers[3]["ok"].size(), 1u);
  EXPECT_EQ(answers[3]["ok"][0]["scannedAt"], event["scannedAt"]);
  EXPECT_EQ(answers[3]["ok"][0]["method"], "QR");
  // No terminal has punched, so the list of unknown punches is empty.
  EXPECT_EQ(answers[4]["ok"], nlohmann::ordered_json::array());
}
