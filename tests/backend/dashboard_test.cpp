/*
 * Checks the dashboard summary command and the audit log listing through a test app that signs in
 * with a role, seeds rows straight into its database and reads answers back with ok, err or call.
 * The day filters are checked two ways. Their counts are compared against reference queries that
 * compare the first ten characters of scanned_at. A statement trace plus EXPLAIN QUERY PLAN
 * confirms they search the scan-time indexes. The last test runs the program in separate processes
 * with run_driver, because the update notice is read and cleared across whole runs.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "app/database_copy_back.hpp"
#include "dashboard/summary_queries.hpp"
#include "core/clock.hpp"
#include "db/meta.hpp"
#include "gym_fixtures.hpp"
#include "support/admin_fixtures.hpp"
#include "support/process.hpp"
#include "support/test_app.hpp"

using namespace ombrelin;
using namespace testing_support;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Adds up the count field over a trend array of day entries.
int64_t sum_counts(const ordered_json& days) {
  int64_t total = 0;
  for (const auto& d : days) total += d["count"].get<int64_t>();
  return total;
}

// Entry i must be local_day(i - (expected - 1)), oldest first. For seven days, index 0 is six days
// ago and index 6 is today. Each entry's first key must be "date".
void expect_consecutive_days_ending_today(const ordered_json& days, int expected) {
  ASSERT_EQ(days.size(), static_cast<std::size_t>(expected));
  for (int i = 0; i < expected; ++i) {
    EXPECT_EQ(days[i]["date"], local_day(i - (expected - 1)));
    EXPECT_EQ(days[i].begin().key(), "date");
  }
}

}  // namespace

TEST(DashboardSummary, FreshGymIsAllZeroWithFullTrends) {
  TestApp t;
  t.sign_in_as("TRAINER");
  auto summary = t.ok("dashboard_summary");
  const char* keys[] = {"totalMembers",   "membersWithPlan", "expiringSoon", "expired",         "checkInsToday",
                        "pendingAmount",  "pendingCount",    "collectedToday", "collectedMonth", "currency",
                        "recent",         "last7Days",       "last30Days",   "unknownPunchesToday", "todayHours",
                        "updateDidNotStart"};
  std::size_t i = 0;
  for (auto it = summary.begin(); it != summary.end(); ++it, ++i) EXPECT_EQ(it.key(), keys[i]);
  EXPECT_EQ(i, std::size(keys));
  EXPECT_EQ(summary["totalMembers"], 0);
  EXPECT_EQ(summary["checkInsToday"], 0);
  // A fresh gym's summary reports LKR as its currency.
  EXPECT_EQ(summary["currency"], "LKR");
  EXPECT_TRUE(summary["recent"].empty());
  expect_consecutive_days_ending_today(summary["last7Days"], 7);
  expect_consecutive_days_ending_today(summary["last30Days"], 30);
  EXPECT_EQ(sum_counts(summary["last30Days"]), 0);
  // Amounts are written as numbers with a fraction.
  EXPECT_EQ(summary["pendingAmount"].dump(), "0.0");
  EXPECT_EQ(summary["collectedMonth"].dump(), "0.0");
  // c_encoding counts Sunday as 0, so todayHours.day must use that numbering.
  const unsigned weekday = std::chrono::weekday{std::chrono::sys_days{today_date()}}.c_encoding();
  EXPECT_EQ(summary["todayHours"]["day"], weekday);
  EXPECT_TRUE(summary["updateDidNotStart"].is_null());
}

// Tracing the expected counts: today has three check-ins, counted whatever their access status.
// Six days ago falls in both windows, twenty-nine days ago only in the thirty-day window, and
// forty days ago in neither. Tomorrow's row falls in neither. That gives 3 + 1 = 4 over seven days
// and 3 + 1 + 1 = 5 over thirty.
TEST(DashboardSummary, CountsTodaysCheckInsAndTrends) {
  TestApp t;
  t.sign_in_as("FRONT_DESK");
  {
    auto conn = t.db();
    auto a = insert_member(*conn, "Asha");
    auto b = insert_member(*conn, "Bimal");
    insert_check_in(*conn, a, local_day(0) + "T06:01:00");
    insert_check_in(*conn, b, local_day(0) + "T07:30:00", "NO_ACTIVE_PLAN", std::string("SN1"));
    insert_check_in(*conn, a, local_day(0) + "T18:45:10", "MEMBER_SUSPENDED");
    insert_check_in(*conn, a, local_day(-40) + "T09:00:00");
    insert_check_in(*conn, a, local_day(-6) + "T09:00:00");
    insert_check_in(*conn, a, local_day(-29) + "T09:00:00");
    insert_check_in(*conn, a, local_day(1) + "T09:00:00");  // a clock set wrong on a terminal
  }
  auto summary = t.ok("dashboard_summary");
  EXPECT_EQ(summary["checkInsToday"], 3);
  // recent holds only today's three rows, newest first, with deviceSerial null where none was
  // stored.
  ASSERT_EQ(summary["recent"].size(), 3u);
  EXPECT_EQ(summary["recent"][0]["scannedAt"], local_day(0) + "T18:45:10");
  EXPECT_EQ(summary["recent"][0]["memberName"], "Asha");
  EXPECT_TRUE(summary["recent"][0]["deviceSerial"].is_null());
  EXPECT_EQ(summary["recent"][1]["deviceSerial"], "SN1");
  EXPECT_EQ(summary["recent"][1]["accessStatus"], "NO_ACTIVE_PLAN");
  EXPECT_EQ(sum_counts(summary["last7Days"]), 4);
  EXPECT_EQ(sum_counts(summary["last30Days"]), 5);
  // Index 29 is today with 3 check-ins, and index 0 is twenty-nine days ago with 1.
  EXPECT_EQ(summary["last30Days"][29]["count"], 3);
  EXPECT_EQ(summary["last30Days"][0]["count"], 1);
}

// Fifteen check-ins today are all counted, but recent keeps only the twelve newest, starting at
// T10:14.
TEST(DashboardSummary, RecentIsCutAtTwelve) {
  TestApp t;
  t.sign_in_as("OWNER");
  {
    auto conn = t.db();
    auto m = insert_member(*conn, "Asha");
    for (int i = 0; i < 15; ++i) {
      char at[16];
      std::snprintf(at, sizeof at, "T10:%02d:00", i);
      insert_check_in(*conn, m, local_day(0) + at);
    }
  }
  auto summary = t.ok("dashboard_summary");
  EXPECT_EQ(summary["checkInsToday"], 15);
  ASSERT_EQ(summary["recent"].size(), 12u);
  EXPECT_EQ(summary["recent"][0]["scannedAt"], local_day(0) + "T10:14:00");
}

TEST(DashboardSummary, MemberCountsFollowTheLatestActivePlan) {
  TestApp t;
  t.sign_in_as("OWNER");
  {
    auto conn = t.db();
    auto two_plans = insert_member(*conn, "Two plans");
    insert_subscription(*conn, two_plans, local_day(-1));
    insert_subscription(*conn, two_plans, local_day(3));
    auto cancelled = insert_member(*conn, "Cancelled only");
    insert_subscription(*conn, cancelled, local_day(30), "CANCELLED");
    auto week_edge = insert_member(*conn, "Ends in seven");
    insert_subscription(*conn, week_edge, local_day(7));
    auto beyond = insert_member(*conn, "Ends in eight");
    insert_subscription(*conn, beyond, local_day(8));
    auto lapsed = insert_member(*conn, "Lapsed");
    insert_subscription(*conn, lapsed, local_day(-1));
    auto today = insert_member(*conn, "Ends today");
    insert_subscription(*conn, today, local_day(0));
    auto suspended = insert_member(*conn, "Suspended", "SUSPENDED");
    insert_subscription(*conn, suspended, local_day(20));
  }
  auto s = t.ok("dashboard_summary");
  // Seven members are inserted but the total is 6, so the suspended member is left out of every
  // count, its twenty-day plan included. The cancelled-only member counts in the total but neither
  // as having a plan nor as expired. Seven days ahead still counts as expiring soon; eight does
  // not.
  EXPECT_EQ(s["totalMembers"], 6);
  EXPECT_EQ(s["membersWithPlan"], 4);  // two plans, seven, eight, today
  EXPECT_EQ(s["expiringSoon"], 3);     // two plans, seven, today
  EXPECT_EQ(s["expired"], 1);          // lapsed
}

// The counts join each member with the latest of their ACTIVE plans,
// whatever order the plans were written in.
TEST(DashboardSummary, MemberCountsTakeTheLatestActivePlanInAnyOrder) {
  // With plans at -2, +20 cancelled and -9, the latest active plan is -2, so the member counts as
  // expired. With plans at +9, +2 and +40 cancelled, the latest active plan is +9: the member has
  // a plan, and it is not expiring because +9 is past the seven-day edge, even though +2 was
  // written later.
  struct Case {
    std::vector<std::pair<int, const char*>> plans;  // days from today, status; in the order written
    int with_plan, expiring, expired;
  };
  const Case cases[] = {
      {{{3, "ACTIVE"}, {-1, "ACTIVE"}}, 1, 1, 0},
      {{{-1, "ACTIVE"}, {-5, "ACTIVE"}}, 0, 0, 1},
      {{{-2, "ACTIVE"}, {20, "CANCELLED"}, {-9, "ACTIVE"}}, 0, 0, 1},
      {{{9, "ACTIVE"}, {2, "ACTIVE"}, {40, "CANCELLED"}}, 1, 0, 0},
  };
  for (const auto& c : cases) {
    TestApp t;
    t.sign_in_as("OWNER");
    {
      auto conn = t.db();
      auto member = insert_member(*conn, "Asha");
      for (const auto& [days, status] : c.plans) insert_subscription(*conn, member, local_day(days), status);
    }
    auto s = t.ok("dashboard_summary");
    EXPECT_EQ(s["totalMembers"], 1);
    EXPECT_EQ(s["membersWithPlan"], c.with_plan) << c.plans.front().first;
    EXPECT_EQ(s["expiringSoon"], c.expiring) << c.plans.front().first;
    EXPECT_EQ(s["expired"], c.expired) << c.plans.front().first;
  }
}

// Pending adds the amounts due today or earlier: 1000 + 250.5 = 1250.5 over 2 payments. The one
// due tomorrow and the one with no due date are left out. Paid this month is 100 + 50 = 150. The
// payment forty days back and the VOID one are excluded. Paid today is 100, or 150 when today is
// the first of the month.
TEST(DashboardSummary, MoneyAndUnknownPunches) {
  TestApp t;
  t.sign_in_as("MANAGER");
  const std::string today = local_day(0);
  const std::string first_of_month = today.substr(0, 7) + "-01";
  {
    auto conn = t.db();
    auto m = insert_member(*conn, "Asha");
    insert_payment(*conn, m, 1000, "PENDING", today, std::nullopt);
    insert_payment(*conn, m, 250.5, "PENDING", local_day(-3), std::nullopt);
    insert_payment(*conn, m, 700, "PENDING", local_day(1), std::nullopt);
    insert_payment(*conn, m, 900, "PENDING", std::nullopt, std::nullopt);
    insert_payment(*conn, m, 100, "PAID", today, today + "T10:00:00");
    insert_payment(*conn, m, 50, "PAID", first_of_month, first_of_month + "T00:00:01");
    insert_payment(*conn, m, 75, "PAID", local_day(-40), local_day(-40) + "T10:00:00");
    insert_payment(*conn, m, 60, "VOID", today, today + "T11:00:00");
    insert_punch(*conn, today + "T05:00:00", "UNKNOWN_USER");
    insert_punch(*conn, today + "T05:01:00", "UNKNOWN_USER");
    insert_punch(*conn, today + "T05:02:00", "MATCHED");
    insert_punch(*conn, local_day(-1) + "T23:59:59", "UNKNOWN_USER");
  }
  auto s = t.ok("dashboard_summary");
  EXPECT_DOUBLE_EQ(s["pendingAmount"].get<double>(), 1250.5);
  EXPECT_EQ(s["pendingCount"], 2);
  EXPECT_DOUBLE_EQ(s["collectedToday"].get<double>(), today == first_of_month ? 150.0 : 100.0);
  EXPECT_DOUBLE_EQ(s["collectedMonth"].get<double>(), 150.0);
  // Only today's UNKNOWN_USER punches count. The matched punch and yesterday's 23:59:59 punch do
  // not.
  EXPECT_EQ(s["unknownPunchesToday"], 2);
}

TEST(DashboardSummary, TodayHoursIsNullWhenTheStoredWeekLacksToday) {
  TestApp t;
  t.sign_in_as("OWNER");
  const unsigned weekday = std::chrono::weekday{std::chrono::sys_days{today_date()}}.c_encoding();
  ordered_json week = ordered_json::array();
  for (int i = 0; i < 7; ++i) {
    // Every stored entry names a weekday other than today's: 1 when today is Sunday (0), otherwise
    // 0. No entry can match today.
    week.push_back({{"day", weekday == 0 ? 1 : 0}, {"open", "06:00"}, {"close", "07:00"}, {"closed", false}});
  }
  {
    auto conn = t.db();
    set_app_meta(*conn, "opening_hours", week.dump());
  }
  EXPECT_TRUE(t.ok("dashboard_summary")["todayHours"].is_null());
}

TEST(DashboardSummary, NoTenantIsADatabaseError) {
  TestApp t;
  t.sign_in_as("OWNER");
  {
    auto conn = t.db();
    // Foreign keys are turned off only so the tenant and branch rows can be deleted, and turned
    // back on afterwards.
    conn->exec("PRAGMA foreign_keys = OFF; DELETE FROM branch; DELETE FROM tenant; PRAGMA foreign_keys = ON;");
  }
  // The summary gives back query_row's no-rows error as its answer text.
  EXPECT_EQ(t.err("dashboard_summary"), "Database error: Query returned no rows");
}

// The range filters must count exactly what comparing the first ten
// characters counts, whatever text a terminal left in the column.
TEST(DashboardSummary, DayRangesMatchTheTextualDayComparison) {
  TestApp t;
  t.sign_in_as("OWNER");
  auto conn = t.db();
  const std::string today = local_day(0);
  // The values include exact days, times at both ends of the day, a Z suffix, a trailing 0xFF
  // byte, a nine-character prefix, the value from prefix_upper_bound, neighbouring days, an empty
  // string and garbage. Each goes in once as a check-in and once as an unknown punch, so both
  // filters see the same rows.
  const std::string odd[] = {today,
                             today + "T00:00:00",
                             today + "T23:59:59",
                             today + "Z",
                             today + "\xff",
                             today.substr(0, 9),
                             dashboard::prefix_upper_bound(today),
                             local_day(1),
                             local_day(-1) + "T23:59:59",
                             local_day(-6),
                             local_day(-7) + "T23:59:59",
                             "",
                             "garbage"};
  auto m = insert_member(*conn, "Asha");
  for (const auto& at : odd) {
    insert_check_in(*conn, m, at);
    insert_punch(*conn, at, "UNKNOWN_USER");
  }
  EXPECT_EQ(dashboard::count_check_ins_on(*conn, today),
            db::scalar_integer(*conn, "SELECT COUNT(*) FROM attendance WHERE substr(scanned_at, 1, 10) = ?1", today));
  EXPECT_EQ(dashboard::count_unknown_punches_on(*conn, today),
            db::scalar_integer(*conn,
                               "SELECT COUNT(*) FROM device_events WHERE match_status = 'UNKNOWN_USER' "
                               "AND substr(scanned_at, 1, 10) = ?1",
                               today));
  const std::string start = local_day(-6);
  auto ranged = dashboard::check_ins_per_day(*conn, start, today);
  // ranged is keyed by date, and a day missing from it stands for zero check-ins. Each of the last
  // seven days is compared against the reference count for that day.
  for (int back = 0; back < 7; ++back) {
    const auto day = local_day(-back);
    int64_t expected = 0;
    auto s = db::statement(*conn,
                           "SELECT COUNT(*) FROM attendance WHERE substr(scanned_at, 1, 10) >= ?1 "
                           "AND substr(scanned_at, 1, 10) = ?2",
                           start, day);
    if (s.executeStep()) expected = db::integer(s, 0);
    EXPECT_EQ(ranged.count(day) ? ranged[day] : 0, expected) << day;
  }
}

namespace {

// The trace callback for SQLITE_TRACE_STMT receives the prepared statement as its third argument.
// sqlite3_sql returns that statement's SQL text, which is appended to the vector passed as the
// context.
int collect_statement(unsigned, void* context, void* stmt, void*) {
  static_cast<std::vector<std::string>*>(context)->push_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
  return 0;
}

// Column 3 of an EXPLAIN QUERY PLAN row is its detail text. The rows are joined one per line so a
// substring search can look for an index use.
std::string query_plan(db::Connection& conn, const std::string& sql) {
  db::Statement s(conn, "EXPLAIN QUERY PLAN " + sql);
  std::string plan;
  while (s.executeStep()) plan += s.getColumn(3).getString() + "\n";
  return plan;
}

}  // namespace

TEST(DashboardSummary, DayFiltersUseTheScanTimeIndexes) {
  TestApp t;
  t.sign_in_as("OWNER");
  std::vector<std::string> statements;
  // The summary reads on a read connection: the pool's only one, as nothing
  // else reads here.
  {
    // The read connection goes back to the pool when this block ends, so the summary picks up the
    // same, traced connection.
    auto conn = t.state().db->read();
    sqlite3_trace_v2(conn->getHandle(), SQLITE_TRACE_STMT, &collect_statement, &statements);
  }
  t.ok("dashboard_summary");
  auto conn = t.state().db->read();
  sqlite3_trace_v2(conn->getHandle(), 0, nullptr, nullptr);

  int attendance_queries = 0, punch_queries = 0;
  for (const auto& sql : statements) {
    // Each captured statement is planned again on the same connection. A search of the form
    // scanned_at>? AND scanned_at<? shows the day filter is a range the index can serve.
    const std::string plan = query_plan(*conn, sql);
    if (sql.find("FROM attendance") != std::string::npos) {
      ++attendance_queries;
      EXPECT_NE(plan.find("INDEX idx_attendance_scanned (scanned_at>? AND scanned_at<?)"), std::string::npos)
          << sql << "\n" << plan;
    }
    if (sql.find("FROM device_events") != std::string::npos) {
      ++punch_queries;
      EXPECT_NE(plan.find("INDEX idx_device_events_scanned (scanned_at>? AND scanned_at<?)"), std::string::npos)
          << sql << "\n" << plan;
    }
  }
  EXPECT_EQ(attendance_queries, 4);  // today, 30 days, 7 days, recent
  EXPECT_EQ(punch_queries, 1);
}

TEST(AuditLog, LimitsAreClamped) {
  TestApp t;
  t.sign_in_as("MANAGER");
  {
    auto conn = t.db();
    // This inserts 2100 rows, a00001 to a02100, each one second later than the last. Minutes come
    // from i / 60 and seconds from i % 60, so row 2100 is stamped 00:35:00.
    conn->exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2100) "
        "INSERT INTO audit_log(id, user_id, action, entity, created_at) "
        "SELECT printf('a%05d', i), NULL, 'CREATE', 'member', printf('2024-01-01T00:%02d:%02dZ', i / 60, i % 60) "
        "FROM n");
  }
  struct Case {
    json args;
    std::size_t expected;
  };
  // No limit or a null limit gives 300. A limit of 0 or below is raised to 1, and anything above
  // 2000 is cut to 2000.
  const Case cases[] = {{json::object(), 300},       {{{"limit", nullptr}}, 300}, {{{"limit", 0}}, 1},
                        {{{"limit", -5}}, 1},        {{{"limit", 5000}}, 2000},   {{{"limit", 500}}, 500}};
  for (const auto& c : cases) EXPECT_EQ(t.ok("list_audit_log", c.args).size(), c.expected) << c.args;
  auto newest = t.ok("list_audit_log", {{"limit", 1}});
  // Entries come newest first, so a limit of 1 returns the last row inserted.
  EXPECT_EQ(newest[0]["id"], "a02100");
}

TEST(AuditLog, EntriesCarryTheActorsNameOrNull) {
  TestApp t;
  // Without a session the list is refused with the sign-in text.
  EXPECT_EQ(t.err("list_audit_log"), "Please sign in again.");
  const auto owner = t.sign_in_as("OWNER");
  EXPECT_TRUE(t.ok("list_audit_log").empty());
  {
    auto conn = t.db();
    db::execute(*conn,
                "INSERT INTO audit_log(id, user_id, action, entity, entity_id, details, created_at) VALUES "
                "('1', ?1, 'CREATE', 'member', 'm1', 'Asha', '2024-05-01T01:00:00Z'), "
                "('2', NULL, 'RESTORE', 'database', NULL, NULL, '2024-05-01T02:00:00Z'), "
                "('3', 'gone', 'LOGIN', 'user', NULL, NULL, '2024-05-01T03:00:00Z')",
                owner);
  }
  auto entries = t.ok("list_audit_log");
  ASSERT_EQ(entries.size(), 3u);
  // Entries are ordered by created_at, newest first. The exact dump checks the key order and that
  // absent values are written as null. A user_id with no matching user, "gone", gives a null
  // userName, the same as a NULL user_id.
  EXPECT_EQ(entries[0].dump(),
            R"({"id":"3","userName":null,"action":"LOGIN","entity":"user","entityId":null,"details":null,)"
            R"("createdAt":"2024-05-01T03:00:00Z"})");
  EXPECT_TRUE(entries[1]["userName"].is_null());
  EXPECT_EQ(entries[2]["userName"], "Test owner");
  EXPECT_EQ(entries[2]["entityId"], "m1");
  EXPECT_EQ(entries[2]["details"], "Asha");

  // Front desk and trainer roles are refused, while the manager role in the test above is allowed.
  for (const char* role : {"FRONT_DESK", "TRAINER"}) {
    t.sign_in_as(role);
    EXPECT_EQ(t.err("list_audit_log"), "You do not have permission to do this.");
  }
}

TEST(AuditLog, StoredTextsComeBackExactlyAndMalformedBytesAsReplacements) {
  TestApp t;
  t.sign_in_as("OWNER");
  struct Case {
    std::string stored;
    std::string answered;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"quote \" backslash \\ slash /", "quote \" backslash \\ slash /"},
      {"line\nfeed\ttab\r\x01\x1f", "line\nfeed\ttab\r\x01\x1f"},
      {"Ā 日本 🏋", "Ā 日本 🏋"},
      {"", ""},
  };
  {
    auto conn = t.db();
    // Ids e0 to e4 get stamps from 01:00:10 to 01:00:14. The newest-first list therefore puts
    // cases[i] at index size - 1 - i.
    int second = 0;
    for (const auto& c : cases) {
      db::execute(*conn,
                  "INSERT INTO audit_log(id, user_id, action, entity, details, created_at) "
                  "VALUES (?1, NULL, 'UPDATE', 'member', ?2, ?3)",
                  "e" + std::to_string(second), c.stored, "2024-05-01T01:00:" + std::to_string(10 + second) + "Z");
      ++second;
    }
  }
  auto entries = t.ok("list_audit_log");
  ASSERT_EQ(entries.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& entry = entries[std::size(cases) - 1 - i];
    EXPECT_EQ(entry["details"], cases[i].answered) << i;
    // Every entry keeps all seven keys, even when details is empty.
    EXPECT_EQ(entry.size(), 7u);
  }

  // A byte that is not UTF-8 (a file restored from elsewhere) is replaced,
  // and the answer is still JSON.
  {
    auto conn = t.db();
    db::execute(*conn,
                "INSERT INTO audit_log(id, user_id, action, entity, details, created_at) "
                "VALUES ('bad', NULL, 'UPDATE', 'member', CAST(X'41FF42' AS TEXT), '2024-06-01T00:00:00Z')");
  }
  // t.call returns the raw answer text, so parsing it proves the answer is still valid JSON.
  const auto answer = t.call("list_audit_log");
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto parsed = json::parse(answer.json);
  EXPECT_EQ(parsed[0]["details"], "A\xEF\xBF\xBD" "B");
  // The June entry comes first, and the newest May entry (the empty details, e4) follows it.
  EXPECT_EQ(parsed[1]["details"], cases[std::size(cases) - 1].answered);
}

// An update that did not start put the data of before back; the run that
// follows tells every role, once, through the summary the notifications
// read.
TEST(DashboardSummary, TellsOneRunThatAnUpdatePutTheDataOfBeforeBack) {
  TempDir dir;
  const auto data = dir / "data";
  // The first run sets up the gym, so each later run can sign in and read the summary.
  const auto first = run_driver(data.string(), {gym_fixtures::driver_setup()});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const struct {
    const char* notice;
    nlohmann::json told;
  } cases[] = {
      {"2026-12-14T17:50:00Z\n", "2026-12-14T17:50:00Z"},
      {"not a time\n", nullptr},
  };
  for (const auto& c : cases) {
    // The notice is written before each case's run. A valid timestamp comes back without its
    // trailing newline, and any other text comes back as null.
    std::ofstream(update_did_not_start_notice(data)) << c.notice;
    const std::vector<std::string> summary = {gym_fixtures::driver_login(),
                                              gym_fixtures::driver_request("dashboard_summary")};
    const auto run = run_driver(data.string(), summary);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(gym_fixtures::driver_answers(run).at(1)["ok"]["updateDidNotStart"], c.told) << c.notice;
    // A second run with no new notice gets null in both cases, so the notice is reported by a
    // single run only.
    const auto next = run_driver(data.string(), summary);
    EXPECT_TRUE(gym_fixtures::driver_answers(next).at(1)["ok"]["updateDidNotStart"].is_null()) << c.notice;
  }
}
