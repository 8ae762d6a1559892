// The query plans of the screens a large gym waits on, pinned without
// statistics (the program may never have run ANALYZE): every statement a
// command runs is caught with SQLite's trace hook and its plan read with
// EXPLAIN QUERY PLAN. A plan that walks every payment, member or check-in
// here is the one that costs minutes at 20,000 members.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "backend/gym_fixtures.hpp"
#include "gateway/handlers.hpp"
#include "terminals/terminal_acceptance.hpp"

using namespace ombrelin;
using nlohmann::json;
using testing_support::TestApp;

namespace {

int collect_statement(unsigned, void* context, void* stmt, void*) {
  static_cast<std::vector<std::string>*>(context)->push_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
  return 0;
}

std::string query_plan(db::Connection& conn, const std::string& sql) {
  db::Statement s(conn, "EXPLAIN QUERY PLAN " + sql);
  std::string plan;
  while (s.executeStep()) plan += s.getColumn(3).getString() + "\n";
  return plan;
}

int occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

struct QueryPlans : ::testing::Test {
  TestApp t;
  std::string member;

  void SetUp() override {
    t.sign_in_as("OWNER");
    member = gym_fixtures::add_member(t, "Nimal Perera");
    auto conn = t.db();
    ASSERT_EQ(db::scalar_integer(*conn, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'sqlite_stat%'"), 0);
  }

  // The statements the command ran, in order.
  std::vector<std::string> statements_of(const std::string& command, const json& args) {
    std::vector<std::string> statements;
    // Lists read on a read connection (the pool's only one, as nothing else
    // reads here), the rest on the writer: trace both.
    {
      auto conn = t.db();
      sqlite3_trace_v2(conn->getHandle(), SQLITE_TRACE_STMT, &collect_statement, &statements);
    }
    {
      auto reader = t.state().db->read();
      sqlite3_trace_v2(reader->getHandle(), SQLITE_TRACE_STMT, &collect_statement, &statements);
    }
    t.ok(command, args);
    {
      auto reader = t.state().db->read();
      sqlite3_trace_v2(reader->getHandle(), 0, nullptr, nullptr);
    }
    auto conn = t.db();
    sqlite3_trace_v2(conn->getHandle(), 0, nullptr, nullptr);
    return statements;
  }

  // The plans of the statements of the command that contain `fragment`.
  std::vector<std::string> plans_of(const std::string& command, const json& args, const std::string& fragment) {
    std::vector<std::string> plans;
    for (const auto& sql : statements_of(command, args)) {
      if (sql.find(fragment) == std::string::npos) continue;
      auto conn = t.db();
      plans.push_back(query_plan(*conn, sql));
    }
    return plans;
  }
};

}  // namespace

TEST_F(QueryPlans, EachListLooksUpThroughTheIndexesItNeeds) {
  struct Case {
    const char* what;
    std::string command;
    json args;
    std::string statement;  // a fragment that picks the statement out
    std::vector<std::string> uses;
    std::vector<std::string> never;  // plan lines end in "\n"
  };
  const Case cases[] = {
      {"members list",
       "list_members",
       json::object(),
       "FROM payments p",
       {"SEARCH p USING COVERING INDEX idx_payments_member_due (member_id=? AND status=?)",
        "SEARCH s USING INDEX idx_subscriptions_member (member_id=?)",
        "SEARCH a USING COVERING INDEX idx_attendance_member (member_id=?)",
        "SEARCH m USING INTEGER PRIMARY KEY (rowid=?)", "SEARCH plan USING INTEGER PRIMARY KEY (rowid=?)"},
       {"idx_payments_status", "SCAN p\n", "SCAN s\n", "SCAN a\n", "SCAN bm\n"}},
      {"members list searched by a machine user number",
       "list_members",
       {{"search", "1001"}},
       "FROM payments p",
       {"SEARCH b USING INDEX sqlite_autoindex_biometric_mappings_3 (device_user_id=?)"},
       {"idx_payments_status", "SCAN b\n"}},
      {"one member's row",
       "get_member",
       {{"id", ""}},
       "FROM payments p WHERE p.member_id = m.id",
       {"SEARCH m USING INDEX sqlite_autoindex_members_1 (id=?)",
        "SEARCH p USING COVERING INDEX idx_payments_member_due (member_id=? AND status=?)"},
       {"idx_payments_status", "SCAN"}},
      {"one member's payments",
       "get_member",
       {{"id", ""}},
       "FROM payments p CROSS JOIN members m",
       {"SEARCH p USING INDEX idx_payments_member"},
       {"SCAN p\n"}},
      {"one member's check-ins",
       "get_member",
       {{"id", ""}},
       "FROM attendance a CROSS JOIN members m",
       {"SEARCH a USING INDEX idx_attendance_member (member_id=? AND scanned_at>? AND scanned_at<?)"},
       {"TEMP B-TREE", "SCAN"}},
      {"check-ins of a date range",
       "list_attendance",
       {{"from", "2024-01-01"}, {"to", "2024-01-31"}},
       "FROM attendance a CROSS JOIN members m",
       {"SEARCH a USING INDEX idx_attendance_scanned (scanned_at>? AND scanned_at<?)"},
       {"TEMP B-TREE", "SCAN"}},
      {"the real size of a range of check-ins",
       "count_attendance",
       {{"from", "2024-01-01"}, {"to", "2024-01-31"}},
       "FROM attendance a INDEXED BY",
       {"SCAN a USING COVERING INDEX idx_attendance_member"},
       {"TEMP B-TREE FOR ORDER"}},
      {"one member's check-ins on the attendance screen",
       "list_attendance",
       {{"memberId", ""}},
       "FROM attendance a CROSS JOIN members m",
       {"SEARCH a USING INDEX idx_attendance_member (member_id=? AND scanned_at>? AND scanned_at<?)"},
       {"TEMP B-TREE", "SCAN"}},
      {"money collected today and this month",
       "dashboard_summary",
       json::object(),
       "status = 'PAID'",
       {"SEARCH payments USING INDEX idx_payments_paid_at (paid_at>? AND paid_at<?)"},
       {"idx_payments_status", "SCAN"}},
      {"check-ins per day",
       "dashboard_summary",
       json::object(),
       "WITH RECURSIVE day",
       {"SEARCH attendance USING COVERING INDEX idx_attendance_scanned (scanned_at>? AND scanned_at<?)"},
       {"TEMP B-TREE", "SCAN attendance"}},
  };
  for (auto c : cases) {
    if (c.args.contains("id")) c.args["id"] = member;
    if (c.args.contains("memberId")) c.args["memberId"] = member;
    const auto plans = plans_of(c.command, c.args, c.statement);
    ASSERT_FALSE(plans.empty()) << c.what;
    for (const auto& plan : plans) {
      for (const auto& line : c.uses) EXPECT_THAT(plan, testing::HasSubstr(line)) << c.what;
      for (const auto& part : c.never) EXPECT_THAT(plan, testing::Not(testing::HasSubstr(part))) << c.what;
    }
  }
}

TEST_F(QueryPlans, TheMembersListComputesItsColumnsForThePageOnly) {
  const auto plans = plans_of("list_members", json::object(), "FROM payments p");
  ASSERT_EQ(plans.size(), 1u);
  // The page is chosen first, on the members alone; the subqueries run
  // inside the outer loop over that page.
  const std::string& plan = plans[0];
  const auto page = plan.find("CO-ROUTINE page");
  const auto outer = plan.find("SCAN page");
  ASSERT_NE(page, std::string::npos) << plan;
  ASSERT_NE(outer, std::string::npos) << plan;
  EXPECT_LT(page, outer);
  EXPECT_LT(outer, plan.find("CORRELATED SCALAR SUBQUERY"));
  // The page walks the names in the list's own order and stops at the
  // limit: no sort of every member before it.
  EXPECT_EQ(occurrences(plan, "SCAN m USING INDEX idx_members_name_nocase\n"), 1) << plan;
  EXPECT_EQ(occurrences(plan, "TEMP B-TREE"), 1) << plan;  // the page's own rows only
}

// A search text fails most members: the page comes from one pass over the
// members in the table's order (the name index would fetch every row apart),
// and only the matches are sorted.
TEST_F(QueryPlans, ASearchedMembersListReadsTheMembersInOnePass) {
  const auto plans = plans_of("list_members", {{"search", "Per"}}, "FROM payments p");
  ASSERT_EQ(plans.size(), 1u);
  const std::string& plan = plans[0];
  EXPECT_LT(plan.find("CO-ROUTINE page"), plan.find("SCAN page")) << plan;
  EXPECT_EQ(occurrences(plan, "SCAN m\n"), 1) << plan;
  EXPECT_EQ(occurrences(plan, "idx_members_name"), 0) << plan;
  EXPECT_EQ(occurrences(plan, "TEMP B-TREE"), 2) << plan;  // the matches, then the page's rows
}

TEST_F(QueryPlans, TheDashboardReadsTheMembersAndTheirPlansOnce) {
  int member_passes = 0, plan_passes = 0;
  for (const auto& sql : statements_of("dashboard_summary", json::object())) {
    const bool members = sql.find("FROM members") != std::string::npos;
    const bool plans = sql.find("FROM member_subscriptions") != std::string::npos;
    if (!members && !plans) continue;
    member_passes += members;
    plan_passes += plans;
    auto conn = t.db();
    const std::string plan = query_plan(*conn, sql);
    EXPECT_EQ(occurrences(plan, "SCAN "), 1) << sql << "\n" << plan;
    EXPECT_THAT(plan, testing::Not(testing::HasSubstr("SUBQUERY"))) << sql << "\n" << plan;
  }
  EXPECT_EQ(member_passes, 1);
  EXPECT_EQ(plan_passes, 1);
}

TEST_F(QueryPlans, ThePackageListReadsThePlansOnce) {
  gym_fixtures::add_package(t, "Monthly", 2500, 1, "MONTHS");
  gym_fixtures::add_package(t, "Annual", 20000, 12, "MONTHS");
  const auto plans = plans_of("list_packages", json::object(), "FROM membership_packages p");
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(occurrences(plans[0], "SCAN s"), 1) << plans[0];
  EXPECT_THAT(plans[0], testing::Not(testing::HasSubstr("CORRELATED"))) << plans[0];
}

// However many commands wait for other terminals, or for this one, a poll
// reads the first of each kind it may take and nothing more.
TEST_F(QueryPlans, APollFindsItsTerminalsNextCommandThroughTheIndex) {
  {
    auto conn = t.db();
    terminals::accept_terminal(*conn, "SIM1", "10.0.0.5");
    terminals::share_accepted(*t.state().gateway, *conn);
    for (const char* serial : {"OTHER1", "SIM1"}) {
      db::execute(*conn,
                  "INSERT INTO device_commands(device_serial, device_user_id, command_type, command_string, "
                  "created_at) VALUES (?1, '7', 'USERINFO', ?2, '2024-01-01T00:00:00Z')",
                  serial, std::string("DATA ") + serial);
    }
  }
  std::vector<std::string> statements;
  {
    auto conn = t.db();
    sqlite3_trace_v2(conn->getHandle(), SQLITE_TRACE_STMT, &collect_statement, &statements);
  }
  const auto reply = gateway::handle_command_poll(*t.state().db, *t.state().gateway, "10.0.0.5", {{"SN", "SIM1"}});
  {
    auto conn = t.db();
    sqlite3_trace_v2(conn->getHandle(), 0, nullptr, nullptr);
  }
  EXPECT_EQ(reply.body, "C:2:DATA SIM1");
  int choices = 0;
  for (const auto& sql : statements) {
    if (sql.find("device_commands") == std::string::npos) continue;
    auto conn = t.db();
    const std::string plan = query_plan(*conn, sql);
    EXPECT_THAT(plan, testing::Not(testing::HasSubstr("SCAN device_commands"))) << sql << "\n" << plan;
    EXPECT_THAT(plan, testing::Not(testing::HasSubstr("TEMP B-TREE"))) << sql << "\n" << plan;
    if (sql.find("MIN(id)") == std::string::npos) continue;
    ++choices;
    // Pending and handed out, for this terminal and for any.
    EXPECT_EQ(occurrences(plan, "idx_device_commands_terminal (device_serial=? AND status=?)"), 4) << plan;
  }
  EXPECT_EQ(choices, 1);
}
