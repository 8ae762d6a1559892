#include "members/member_rows.hpp"

#include <algorithm>

#include "core/json_rows.hpp"
#include "state/command.hpp"
#include "db/sql.hpp"
#include "core/text.hpp"
#include "db/json_array_text.hpp"
#include "members/plan_state.hpp"

namespace ombrelin::members {
namespace {

constexpr int64_t kListLimit = 5000;

constexpr std::string_view kAmountDueSql =
    "(SELECT COALESCE(SUM(p.amount), 0.0) FROM payments p WHERE p.member_id = m.id AND p.status = 'PENDING')";
constexpr std::string_view kLastVisitSql = "(SELECT MAX(a.scanned_at) FROM attendance a WHERE a.member_id = m.id)";

// The columns of one member row. The plan is the member's latest-ending
// ACTIVE subscription, found once and joined by rowid, so its name and end
// come from the same row. The pending amount comes off the covering
// (member, status, amount) index, never a walk of every pending payment of
// the gym. Never selects the photo, so the list stays light.
const std::string& member_columns() {
  static const std::string columns =
      "SELECT m.id, m.member_code, m.full_name, m.phone, m.email, m.status, m.joined_at, "
      "plan.package_name, plan.end_date, " +
      std::string(kAmountDueSql) + ", " + std::string(kLastVisitSql) + ", bm.device_user_id, bm.fingerprint_status ";
  return columns;
}

constexpr std::string_view kMemberJoins =
    "LEFT JOIN biometric_mappings bm ON bm.member_id = m.id "
    "LEFT JOIN member_subscriptions plan ON plan.rowid = "
    "(SELECT s.rowid FROM member_subscriptions s WHERE s.member_id = m.id AND s.status = 'ACTIVE' "
    "ORDER BY s.end_date DESC LIMIT 1) ";

// The same columns written by SQLite as each row's JSON object, after the
// plan state alone (for the plan filter): building and dumping 5,000
// objects here cost a third of the list. The plan state is worked out as
// plan_state does, from ?5 today and ?6 the end of the expiring window.
constexpr std::string_view kPlanStateSql =
    "CASE WHEN plan.end_date IS NULL THEN 'NONE' WHEN plan.end_date < ?5 THEN 'EXPIRED' "
    "WHEN plan.end_date <= ?6 THEN 'EXPIRING' ELSE 'ACTIVE' END";

std::string json_columns() {
  const std::string state(kPlanStateSql);
  return "SELECT " + state +
         ", json_object('id', m.id, 'memberCode', m.member_code, 'fullName', m.full_name, 'phone', m.phone, "
         "'email', m.email, 'status', m.status, 'joinedAt', m.joined_at, 'planName', plan.package_name, "
         "'planEnd', plan.end_date, 'planState', " +
         state + ", 'amountDue', " + std::string(kAmountDueSql) + ", 'lastVisit', " + std::string(kLastVisitSql) +
         ", 'deviceUserId', bm.device_user_id, 'fingerprintStatus', bm.fingerprint_status) ";
}

// The page is chosen first on the narrow member rows (name order, filters,
// limit) and only its members get their plan, dues and last visit. A
// machine user number is unique, so "the member's number equals the search"
// is "the member holds the mapping of that number", looked up once.
std::string list_query(std::string_view members, std::string_view columns = member_columns()) {
  return std::string(columns) + "FROM (SELECT m.rowid AS k FROM " + std::string(members) +
         " WHERE (?1 = '' OR m.full_name LIKE ?2 OR m.member_code LIKE ?2 OR m.phone LIKE ?2 OR m.email LIKE ?2 "
         "OR m.id = (SELECT b.member_id FROM biometric_mappings b WHERE b.device_user_id = ?1)) "
         "AND (?3 = 'ALL' OR m.status = ?3) "
         "ORDER BY m.full_name COLLATE NOCASE LIMIT ?4) AS page "
         // CROSS JOIN keeps the page as the outer loop, whatever the planner guesses.
         "CROSS JOIN members m ON m.rowid = page.k " +
         std::string(kMemberJoins) + "ORDER BY m.full_name COLLATE NOCASE";
}

}  // namespace

// Without a search the page is the first names of the name index, which
// stops at the limit.
const std::string& member_list_query() {
  static const std::string query = list_query("members m");
  return query;
}

// With a search most members fail the text, and walking the name index would
// fetch every member's row in name order: at a large gym, whose rows with
// photos far outgrow the page cache, that re-reads the table's pages again
// and again. One pass in the table's own order, sorting the matches only,
// reads each page once.
const std::string& member_search_query() {
  static const std::string query = list_query("members m NOT INDEXED");
  return query;
}

const std::string& member_list_json_query() {
  static const std::string query = list_query("members m", json_columns());
  return query;
}

const std::string& member_search_json_query() {
  static const std::string query = list_query("members m NOT INDEXED", json_columns());
  return query;
}

const std::string& member_row_query() {
  static const std::string query =
      member_columns() + "FROM members m " + std::string(kMemberJoins) + "WHERE m.id = ?1";
  return query;
}

namespace {

MemberRow map_member_row(const db::Statement& row, const std::string& today) {
  MemberRow m{db::text(row, 0),     db::text(row, 1),     db::text(row, 2),      db::opt_text(row, 3),
              db::opt_text(row, 4), db::text(row, 5),     db::text(row, 6),      db::opt_text(row, 7),
              db::opt_text(row, 8), {},                   db::real(row, 9),      db::opt_text(row, 10),
              db::opt_text(row, 11), db::opt_text(row, 12)};
  m.plan_state = plan_state(m.plan_end, today);
  return m;
}

// What a filter binds: ?1 the search, ?2 its LIKE pattern, ?3 the status,
// ?4 the limit; the plan filter runs on the rows taken.
struct ListBindings {
  explicit ListBindings(const MemberFilter& filter)
      : search(trim_text(filter.search.value_or(""))),
        // % and _ typed in the search keep their LIKE meaning.
        pattern("%" + search + "%"),
        status(filter.status.value_or("ALL")),
        plan(filter.plan.value_or("ALL")),
        limit(filter.limit ? std::clamp<int64_t>(*filter.limit, 1, kListLimit) : kListLimit) {}

  // After the query: the row cap applies before this filter.
  bool keeps(std::string_view plan_state) const { return plan == "ALL" || plan == plan_state; }

  std::string search;
  std::string pattern;
  std::string status;
  std::string plan;
  int64_t limit;
};

constexpr std::size_t kTypicalRowBytes = 400;

}  // namespace

std::vector<MemberRow> list_member_rows(db::Connection& conn, const MemberFilter& filter, const std::string& today) {
  const ListBindings bind(filter);
  auto s = db::statement(conn, bind.search.empty() ? member_list_query() : member_search_query(), bind.search,
                         bind.pattern, bind.status, bind.limit);
  std::vector<MemberRow> rows;
  while (s.executeStep()) {
    MemberRow row = map_member_row(s, today);
    if (bind.keeps(row.plan_state)) rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<std::string> member_list_text(db::Connection& conn, const MemberFilter& filter,
                                            const std::string& today) {
  const ListBindings bind(filter);
  auto s = db::statement(conn, bind.search.empty() ? member_list_json_query() : member_search_json_query(),
                         bind.search, bind.pattern, bind.status, bind.limit, today, expiring_window_end(today));
  return db::json_array_text(s, 1, static_cast<std::size_t>(bind.limit), kTypicalRowBytes,
                             [&](const db::Statement& row) { return bind.keeps(db::text_view(row, 0)); });
}

std::optional<MemberRow> find_member_row(db::Connection& conn, const std::string& id, const std::string& today) {
  auto row = db::query_optional_row(conn, member_row_query(), id);
  if (!row) return std::nullopt;
  return map_member_row(*row, today);
}

namespace {

constexpr std::size_t kMemberRowFields = 14;

void fill_member_fields(JsonFields& out, MemberRow&& row) {
  out.emplace_back("id", std::move(row.id));
  out.emplace_back("memberCode", std::move(row.member_code));
  out.emplace_back("fullName", std::move(row.full_name));
  out.emplace_back("phone", text_or_null(std::move(row.phone)));
  out.emplace_back("email", text_or_null(std::move(row.email)));
  out.emplace_back("status", std::move(row.status));
  out.emplace_back("joinedAt", std::move(row.joined_at));
  out.emplace_back("planName", text_or_null(std::move(row.plan_name)));
  out.emplace_back("planEnd", text_or_null(std::move(row.plan_end)));
  out.emplace_back("planState", std::move(row.plan_state));
  out.emplace_back("amountDue", row.amount_due);
  out.emplace_back("lastVisit", text_or_null(std::move(row.last_visit)));
  out.emplace_back("deviceUserId", text_or_null(std::move(row.device_user_id)));
  out.emplace_back("fingerprintStatus", text_or_null(std::move(row.fingerprint_status)));
}

}  // namespace

nlohmann::ordered_json to_json(MemberRow&& row) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  auto& fields = out.get_ref<JsonFields&>();
  fields.reserve(kMemberRowFields);
  fill_member_fields(fields, std::move(row));
  return out;
}

nlohmann::ordered_json member_rows_json(std::vector<MemberRow>&& rows) {
  auto out = array_with_room(rows.size());
  for (auto& row : rows) fill_member_fields(append_row(out, kMemberRowFields), std::move(row));
  return out;
}

nlohmann::ordered_json to_json(const MemberRow& row) { return to_json(MemberRow(row)); }

shape::Shape member_row_shape() {
  using namespace shape;
  return record("MemberRow", {{"id", text()},
                              {"memberCode", text()},
                              {"fullName", text()},
                              {"phone", nullable(text())},
                              {"email", nullable(text())},
                              {"status", text()},
                              {"joinedAt", text()},
                              {"planName", nullable(text())},
                              {"planEnd", nullable(text())},
                              {"planState", one_of({"NONE", "EXPIRED", "EXPIRING", "ACTIVE"})},
                              {"amountDue", number()},
                              {"lastVisit", nullable(text())},
                              {"deviceUserId", nullable(text())},
                              {"fingerprintStatus", nullable(text())}});
}

}  // namespace ombrelin::members
