// The long lists (check-ins, payments, the audit trail, the staff month) as
// the screens receive them: every key in its place, nulls written, rows in
// order, texts escaped, and a bad column failing the whole list.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "attendance/attendance_rows.hpp"
#include "backend/gym_fixtures.hpp"
#include "dashboard/commands.hpp"
#include "members/member_rows.hpp"
#include "payroll/commands.hpp"
#include "backend/payroll_fixture.hpp"
#include "support/gym_fixture.hpp"

using namespace ombrelin;
using testing_support::TestApp;
using json = nlohmann::json;
using nlohmann::ordered_json;

namespace {

// A text as it stands inside the answer.
std::string q(const std::string& text) { return "\"" + text + "\""; }

struct ListAnswers : ::testing::Test {
  TestApp t;
  std::string owner, ann, zoe;
  void SetUp() override {
    owner = t.sign_in_as("OWNER");
    ann = testing_support::add_member(t, "Ann Perera", "M-0001");
    // Quotes, a backslash and a letter past ASCII, as a name may hold them.
    zoe = testing_support::add_member(t, "Zoë \"Z\" O\\Neil", "M-0002");
  }
  // The answer's text, exactly as the page receives it.
  std::string answer(const std::string& command, const json& args = json::object()) {
    const Answer got = t.call(command, args);
    EXPECT_TRUE(got.ok) << command << ": " << got.json;
    return got.json;
  }
  void sql(const std::string& statement) {
    auto conn = t.db();
    conn->exec(statement);
  }
};

const std::string kZoeName = R"(Zoë \"Z\" O\\Neil)";

}  // namespace

TEST_F(ListAnswers, CheckInsCarryEveryFieldInOrderNewestFirst) {
  const std::string day = local_today();
  const auto plain = gym_fixtures::add_visit(t, ann, day + "T08:00:00");
  const auto scanned = gym_fixtures::add_visit(t, zoe, day + "T09:30:00", std::string("CQZ7"), "FINGERPRINT",
                                               "NO_ACTIVE_PLAN");
  const auto card = gym_fixtures::add_visit(t, ann, day + "T10:15:00", std::nullopt, "QR", "MEMBER_SUSPENDED");
  const auto row = [](const std::string& id, const std::string& member, const std::string& name,
                      const std::string& code, const std::string& at, const std::string& method,
                      const std::string& access, const std::string& serial) {
    return "{\"id\":" + q(id) + ",\"memberId\":" + q(member) + ",\"memberName\":" + q(name) +
           ",\"memberCode\":" + q(code) + ",\"scannedAt\":" + q(at) + ",\"method\":" + q(method) +
           ",\"accessStatus\":" + q(access) + ",\"deviceSerial\":" + serial + "}";
  };
  const std::string card_row = row(card, ann, "Ann Perera", "M-0001", day + "T10:15:00", "QR", "MEMBER_SUSPENDED", "null");
  const std::string scanned_row =
      row(scanned, zoe, kZoeName, "M-0002", day + "T09:30:00", "FINGERPRINT", "NO_ACTIVE_PLAN", q("CQZ7"));
  const std::string plain_row = row(plain, ann, "Ann Perera", "M-0001", day + "T08:00:00", "MANUAL", "OK", "null");

  t.sign_in_as("TRAINER");
  EXPECT_EQ(answer("list_attendance"), "[" + card_row + "," + scanned_row + "," + plain_row + "]");
  EXPECT_EQ(answer("list_attendance", {{"from", day}, {"to", day}, {"memberId", ann}}),
            "[" + card_row + "," + plain_row + "]");
  EXPECT_EQ(answer("list_attendance", {{"from", "2000-01-01"}, {"to", "2000-01-02"}}), "[]");

  // The member profile shows the same rows in the same form.
  t.sign_in_as("OWNER");
  EXPECT_EQ(t.ok("get_member", {{"id", ann}})["attendance"], ordered_json::parse("[" + card_row + "," + plain_row + "]"));
}

TEST_F(ListAnswers, PaymentsCarryEveryFieldInOrderNewestFirst) {
  const auto plan = gym_fixtures::add_plan(t, zoe, "Monthly", "2024-03-01", "2024-03-31");
  sql("INSERT INTO payments(id, tenant_id, branch_id, member_id, subscription_id, receipt_no, description, amount, "
      "currency, method, status, due_date, paid_at, reference, notes, void_reason, created_at, updated_at) "
      "SELECT v.column1, g.tenant, g.branch, v.column2, v.column3, v.column4, v.column5, v.column6, v.column7, "
      "v.column8, v.column9, v.column10, v.column11, v.column12, v.column13, v.column14, v.column15, v.column15 "
      "FROM (VALUES "
      "('p-paid', '" + zoe + "', '" + plan + "', 'R-000001', 'Monthly plan', 2500, 'LKR', 'CASH', 'PAID', NULL, "
      "'2024-03-05T10:00:00Z', 'TX \"9\"', 'first' || char(10) || 'second', NULL, '2024-03-05T09:59:00Z'), "
      "('p-owed', '" + ann + "', NULL, NULL, 'Locker', 12.5, 'LKR', NULL, 'PENDING', '2024-03-10', NULL, NULL, NULL, "
      "NULL, '2024-03-02T08:00:00Z'), "
      "('p-void', '" + ann + "', NULL, 'R-000002', 'Towel', 1234.75, 'LKR', 'CARD', 'VOID', NULL, "
      "'2024-03-01T09:00:00Z', NULL, NULL, 'Wrong member', '2024-03-01T09:00:00Z')) AS v "
      "CROSS JOIN (SELECT t.id AS tenant, b.id AS branch FROM tenant t JOIN branch b) AS g");
  const std::string owed =
      R"({"id":"p-owed","memberId":")" + ann + R"(","memberName":"Ann Perera","memberCode":"M-0001",)"
      R"("subscriptionId":null,"receiptNo":null,"description":"Locker","amount":12.5,"currency":"LKR",)"
      R"("method":null,"status":"PENDING","dueDate":"2024-03-10","paidAt":null,"reference":null,"notes":null,)"
      R"("voidReason":null,"createdAt":"2024-03-02T08:00:00Z"})";
  const std::string paid =
      R"({"id":"p-paid","memberId":")" + zoe + R"(","memberName":")" + kZoeName + R"(","memberCode":"M-0002",)"
      R"("subscriptionId":")" + plan + R"(","receiptNo":"R-000001","description":"Monthly plan","amount":2500.0,)"
      R"("currency":"LKR","method":"CASH","status":"PAID","dueDate":null,"paidAt":"2024-03-05T10:00:00Z",)"
      R"("reference":"TX \"9\"","notes":"first\nsecond","voidReason":null,"createdAt":"2024-03-05T09:59:00Z"})";
  const std::string voided =
      R"({"id":"p-void","memberId":")" + ann + R"(","memberName":"Ann Perera","memberCode":"M-0001",)"
      R"("subscriptionId":null,"receiptNo":"R-000002","description":"Towel","amount":1234.75,"currency":"LKR",)"
      R"("method":"CARD","status":"VOID","dueDate":null,"paidAt":"2024-03-01T09:00:00Z","reference":null,)"
      R"("notes":null,"voidReason":"Wrong member","createdAt":"2024-03-01T09:00:00Z"})";

  t.sign_in_as("FRONT_DESK");
  const std::string every = "[" + owed + "," + paid + "," + voided + "]";
  EXPECT_EQ(answer("list_payments"), every);
  // As the payments screen opens on a month, and its unpaid view.
  EXPECT_EQ(answer("list_payments", {{"status", "ALL"}, {"from", "2024-03-01"}, {"to", "2024-03-31"}}), every);
  EXPECT_EQ(answer("list_payments", {{"status", "PENDING"}}), "[" + owed + "]");
  EXPECT_EQ(answer("list_payments", {{"status", "VOID"}, {"from", "2024-03-02"}}), "[]");

  // The member profile shows the same rows in the same form.
  EXPECT_EQ(t.ok("get_member", {{"id", ann}})["payments"], ordered_json::parse("[" + owed + "," + voided + "]"));
}

TEST_F(ListAnswers, AuditEntriesCarryEveryFieldInOrderNewestFirst) {
  // The system's entry has no actor; the third's actor is gone; its details
  // hold a line break, a tab and a broken UTF-8 sequence stored from outside.
  sql("INSERT INTO audit_log(id, user_id, action, entity, entity_id, details, created_at) VALUES "
      "('e1', '" + owner + "', 'CREATE', 'member', 'm1', 'Asha \"A\" \\ é', '2024-05-01T01:00:00Z'), "
      "('e2', NULL, 'RESTORE', 'database', NULL, NULL, '2024-05-01T02:00:00Z'), "
      "('e3', 'gone', 'LOGIN', 'user', NULL, CAST(x'61C328620A09' AS TEXT), '2024-05-01T03:00:00Z')");
  const std::string gone =
      R"({"id":"e3","userName":null,"action":"LOGIN","entity":"user","entityId":null,)"
      "\"details\":\"a\xEF\xBF\xBD(b\\n\\t\","
      R"("createdAt":"2024-05-01T03:00:00Z"})";
  const std::string system =
      R"({"id":"e2","userName":null,"action":"RESTORE","entity":"database","entityId":null,"details":null,)"
      R"("createdAt":"2024-05-01T02:00:00Z"})";
  const std::string created =
      R"({"id":"e1","userName":"Test owner","action":"CREATE","entity":"member","entityId":"m1",)"
      R"("details":"Asha \"A\" \\ é","createdAt":"2024-05-01T01:00:00Z"})";

  t.sign_in_as("MANAGER");
  EXPECT_EQ(answer("list_audit_log"), "[" + gone + "," + system + "," + created + "]");
  EXPECT_EQ(answer("list_audit_log", {{"limit", 2}}), "[" + gone + "," + system + "]");
  EXPECT_EQ(answer("list_audit_log", {{"limit", 0}}), "[" + gone + "]");
}

// The members list is written by SQLite row by row; the screen must get
// the text the row objects would give, byte for byte, whatever the texts,
// the plan states, the dues and the filters.
TEST_F(ListAnswers, MembersCarryTheTextTheirRowObjectsWouldGive) {
  using gym_fixtures::days_from_today;
  const std::string bo = testing_support::add_member(t, "bo end", "M-0003");
  const std::string cy = testing_support::add_member(t, "Cy", "M-0004");
  const std::string di = testing_support::add_member(t, "Di", "M-0005", "SUSPENDED");
  sql("UPDATE members SET phone = '0771234567' WHERE id = '" + bo + "'");
  sql("UPDATE members SET email = 'cy@example.com' WHERE id = '" + cy + "'");
  gym_fixtures::add_plan(t, ann, "Monthly \"Gold\"", "2020-01-01", days_from_today(3));
  gym_fixtures::add_plan(t, bo, "Yearly", "2020-01-01", days_from_today(90));
  gym_fixtures::add_plan(t, cy, "Old", "2020-01-01", days_from_today(-1));
  gym_fixtures::charge(t, ann, 100, false);
  gym_fixtures::charge(t, ann, 50.25, false);
  gym_fixtures::charge(t, bo, 0.1, false);
  gym_fixtures::charge(t, bo, 999, true);
  gym_fixtures::add_visit(t, ann, "2024-06-01T09:00:00");
  gym_fixtures::add_visit(t, ann, "2024-05-01T09:00:00");
  testing_support::link_member_number(t, cy, "10001", "ENROLLED");
  // Texts the forms refuse, as a file from outside may hold them.
  sql("UPDATE members SET full_name = 'bo \"B\" \\ ' || char(9, 0x2028, 0x1F600, 1) || ' end' WHERE id = '" + bo +
      "'");

  const json filters[] = {
      json::object(),
      {{"plan", "EXPIRING"}},
      {{"plan", "ACTIVE"}},
      {{"plan", "EXPIRED"}},
      {{"plan", "NONE"}},
      {{"status", "SUSPENDED"}},
      {{"limit", 2}},
      {{"limit", 2}, {"plan", "NONE"}},
      {{"search", "10001"}},
      {{"search", "end"}},
      {{"search", "nobody"}},
  };
  const auto objects = [&](const json& args) {
    members::MemberFilter filter;
    if (args.contains("search")) filter.search = args["search"].get<std::string>();
    if (args.contains("status")) filter.status = args["status"].get<std::string>();
    if (args.contains("plan")) filter.plan = args["plan"].get<std::string>();
    if (args.contains("limit")) filter.limit = args["limit"].get<int64_t>();
    auto conn = t.db();
    return members::member_rows_json(members::list_member_rows(*conn, filter, local_today()))
        .dump(-1, ' ', false, json::error_handler_t::replace);
  };
  for (const auto& args : filters) EXPECT_EQ(answer("list_members", args), objects(args)) << args.dump();

  // A text stored from outside that is not UTF-8 comes as the objects give
  // it, with the replacement character.
  sql("UPDATE members SET email = CAST(x'61C32862' AS TEXT) WHERE id = '" + di + "'");
  const std::string broken = answer("list_members");
  EXPECT_NE(broken.find("\"a\xEF\xBF\xBD(b\""), std::string::npos) << broken;
  EXPECT_EQ(broken, objects(json::object()));
  const auto rows = json::parse(answer("list_members", {{"search", "Ann"}}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["amountDue"], 150.25);
  EXPECT_EQ(rows[0]["planState"], "EXPIRING");
  EXPECT_EQ(rows[0]["lastVisit"], "2024-06-01T09:00:00");
}

// The staff month is written by the program in one pass rather than built
// as the answers' usual objects; the screen must get the text those objects
// would give, byte for byte, whatever the names and reasons hold, and a
// broken or mistyped stored value must come out as the objects give it.
TEST_F(ListAnswers, StaffMonthCarriesTheTextItsRowObjectsWouldGive) {
  using payroll_fixture::seed_scan;
  const std::string amy = t.add_user("TRAINER", "amy");
  const std::string ben = t.add_user("MANAGER", "ben", "SUSPENDED");
  const std::string cy = t.add_user("FRONT_DESK", "cy");
  t.add_user("TRAINER", "gone", "SUSPENDED");  // no days: not listed
  seed_scan(t, amy, "2024-05-09", "09:00:00");               // no check-out
  seed_scan(t, amy, "2024-05-02", "08:58:00", "17:03:00");   // an earlier day, stored later
  seed_scan(t, amy, "2024-05-20", "06:00:00", "07:00:00");   // replaced by a correction
  seed_scan(t, ben, "2024-05-03", "22:00:00", "06:00:00");   // across midnight: no minutes
  seed_scan(t, amy, "2024-06-01", "09:00:00", "17:00:00");   // another month
  t.ok("save_attendance_correction",
       {{"input", {{"userId", amy}, {"workDate", "2024-05-20"}, {"firstIn", "10:00"}, {"reason", "Forgot"}}}});
  t.ok("save_attendance_correction", {{"input",
                                       {{"userId", cy},
                                        {"workDate", "2024-05-21"},
                                        {"firstIn", "08:00"},
                                        {"lastOut", "12:30"},
                                        {"reason", "Line one\nline \"two\""}}}});
  // Texts the forms refuse, as a file from outside may hold them.
  sql("UPDATE users SET full_name = 'Amy \"A\" \\ ' || char(9, 0x2028, 0x1F600, 1, 127) || ' Perera' WHERE id = '" +
      amy + "'");
  sql("UPDATE staff_attendance_corrections SET reason = 'Tab' || char(9) || 'and ' || char(31) || ' é' WHERE user_id = '" +
      amy + "'");

  const auto objects = [&](const std::string& month) {
    auto conn = t.db();
    return payroll::staff_month_rows_json(*conn, month).dump(-1, ' ', false, json::error_handler_t::replace);
  };
  for (const char* month : {"2024-05", "2024-06", "2024-07"}) {
    EXPECT_EQ(answer("staff_attendance_month", {{"month", month}}), objects(month)) << month;
  }
  const auto may = json::parse(answer("staff_attendance_month", {{"month", "2024-05"}}));
  ASSERT_EQ(may.size(), 4u);  // the owner, Ben, Cy, Amy
  EXPECT_EQ(may[3]["days"].size(), 3u);
  EXPECT_EQ(may[3]["days"][0]["workDate"], "2024-05-02");
  EXPECT_EQ(may[3]["days"][2]["source"], "CORRECTION");

  // A name stored from outside that is not UTF-8 comes as the objects give
  // it, with the replacement character.
  sql("UPDATE users SET full_name = CAST(x'4265C328' AS TEXT) WHERE id = '" + ben + "'");
  const std::string broken = answer("staff_attendance_month", {{"month", "2024-05"}});
  EXPECT_NE(broken.find("\"Be\xEF\xBF\xBD(\""), std::string::npos) << broken;
  EXPECT_EQ(broken, objects("2024-05"));

  // A value of another type fails the whole answer with the database's error.
  sql("UPDATE users SET full_name = x'426f62' WHERE id = '" + cy + "'");
  EXPECT_EQ(t.err("staff_attendance_month", {{"month", "2024-05"}}),
            "Database error: Invalid column type Blob at index: 1, name: full_name");
}

// The audit trail and the check-ins are written by the program in one pass
// rather than built as the answers' usual objects; the screens must get the
// text those objects would give, byte for byte, whatever the stored texts
// hold, and a broken UTF-8 sequence must come out as the objects give it.
TEST_F(ListAnswers, AuditEntriesAndCheckInsCarryTheTextTheirRowObjectsWouldGive) {
  const std::string day = local_today();
  // Every control character, quotes, a backslash, DEL, a line separator, an
  // emoji and a letter past ASCII, as a file from outside may hold them.
  std::string controls = "char(1";
  for (int c = 2; c < 32; ++c) controls += "," + std::to_string(c);
  controls += ")";
  const std::string odd = "'q \"x\" \\ /' || " + controls + " || char(127, 0x2028, 0x1F600) || ' é'";
  sql("INSERT INTO audit_log(id, user_id, action, entity, entity_id, details, created_at) VALUES "
      "('k1', '" + owner + "', 'UPDATE', 'member', " + odd + ", " + odd + ", '2024-05-01T01:00:00Z'), "
      "('k2', NULL, 'RESTORE', 'database', NULL, NULL, '2024-05-01T02:00:00Z'), "
      "('k3', 'gone', " + odd + ", " + odd + ", 'm3', '', '2024-05-01T03:00:00Z')");
  sql("UPDATE users SET full_name = " + odd + " WHERE id = '" + owner + "'");
  gym_fixtures::add_visit(t, ann, day + "T08:00:00");
  gym_fixtures::add_visit(t, zoe, day + "T09:00:00", std::string("CQZ7"), "FINGERPRINT", "NO_ACTIVE_PLAN");
  gym_fixtures::add_visit(t, zoe, "2024-05-01T09:00:00");
  sql("UPDATE attendance SET device_serial = " + odd + " WHERE device_serial IS NOT NULL");
  sql("UPDATE members SET full_name = " + odd + " WHERE id = '" + ann + "'");

  const auto dumped = [](const ordered_json& objects) {
    return objects.dump(-1, ' ', false, json::error_handler_t::replace);
  };
  const auto audit = [&](int64_t limit) {
    auto conn = t.db();
    return dumped(dashboard::audit_entries_json(*conn, limit));
  };
  const auto check_ins = [&](const std::string& from, const std::string& to,
                             const std::optional<std::string>& member) {
    auto conn = t.db();
    return dumped(attendance::attendance_rows_json(*conn, from, to, member, 5000));
  };
  struct Case {
    const char* command;
    json args;
    std::function<std::string()> objects;
  };
  const std::vector<Case> cases = {
      {"list_audit_log", json::object(), [&] { return audit(300); }},
      {"list_audit_log", {{"limit", 2}}, [&] { return audit(2); }},
      {"list_attendance", json::object(), [&] { return check_ins(day, day, std::nullopt); }},
      {"list_attendance", {{"from", "2024-01-01"}, {"to", day}}, [&] { return check_ins("2024-01-01", day, std::nullopt); }},
      {"list_attendance", {{"from", "2024-01-01"}, {"to", day}, {"memberId", zoe}},
       [&] { return check_ins("2024-01-01", day, zoe); }},
      {"list_attendance", {{"from", "2000-01-01"}, {"to", "2000-01-02"}}, [&] { return check_ins("2000-01-01", "2000-01-02", std::nullopt); }},
  };
  const auto check_every_case = [&](const char* when) {
    for (const auto& c : cases) {
      EXPECT_EQ(answer(c.command, c.args), c.objects()) << when << ": " << c.command << " " << c.args.dump();
    }
  };
  check_every_case("every kind of text");

  // A text stored from outside that is not UTF-8 comes as the objects give
  // it, with the replacement character.
  sql("UPDATE audit_log SET entity_id = CAST(x'61C32862' AS TEXT) WHERE id = 'k2'");
  sql("UPDATE attendance SET device_serial = CAST(x'61C32862' AS TEXT) WHERE device_serial IS NOT NULL");
  const std::string replaced = "\"a\xEF\xBF\xBD(b\"";
  for (const char* command : {"list_audit_log", "list_attendance"}) {
    const std::string text = answer(command);
    EXPECT_NE(text.find(replaced), std::string::npos) << command << ": " << text;
  }
  check_every_case("a broken sequence");
}

// SQLite writes the lists' texts as they are stored; a name stored from
// outside with a broken UTF-8 sequence must still reach the screen as
// well-formed text, the broken byte replaced, in every list.
TEST_F(ListAnswers, ABrokenTextStoredFromOutsideComesReplacedInEveryList) {
  gym_fixtures::add_visit(t, zoe, local_today() + "T08:00:00");
  gym_fixtures::charge(t, zoe, 75, false);
  sql("UPDATE members SET full_name = CAST(x'5A6FC328' AS TEXT) WHERE id = '" + zoe + "'");
  const std::string replaced = "\"Zo\xEF\xBF\xBD(\"";
  for (const char* command : {"list_members", "list_attendance", "list_payments"}) {
    const std::string text = answer(command);
    EXPECT_NE(text.find(replaced), std::string::npos) << command << ": " << text;
    EXPECT_NO_THROW({
      const auto parsed = json::parse(text);
      (void)parsed;
    }) << command;
  }
}

// A value of another type than text in a column the list needs ends the
// whole list with the database's error: no rows before it are answered.
TEST_F(ListAnswers, AColumnOfAnotherTypeFailsTheWholeList) {
  const std::string day = local_today();
  gym_fixtures::add_visit(t, ann, day + "T10:00:00");
  gym_fixtures::add_visit(t, zoe, day + "T08:00:00");
  gym_fixtures::charge(t, ann, 100, false);
  gym_fixtures::charge(t, zoe, 200, false);
  sql("INSERT INTO audit_log(id, user_id, action, entity, created_at) VALUES "
      "('new', NULL, 'CREATE', 'member', '2999-01-02T00:00:00Z'), "
      "('old', NULL, 'CREATE', x'6d656d626572', '2999-01-01T00:00:00Z')");
  sql("UPDATE members SET full_name = x'5a6f65' WHERE id = '" + zoe + "'");

  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  const Case cases[] = {
      {"list_attendance", json::object(), "Database error: Invalid column type Blob at index: 2, name: full_name"},
      {"list_payments", json::object(), "Database error: Invalid column type Blob at index: 2, name: full_name"},
      {"list_audit_log", json::object(), "Database error: Invalid column type Blob at index: 3, name: entity"},
      {"list_members", json::object(), "Database error: Invalid column type Blob at index: 2, name: full_name"},
  };
  for (const auto& c : cases) EXPECT_EQ(t.err(c.command, c.args), c.error) << c.command;
}
