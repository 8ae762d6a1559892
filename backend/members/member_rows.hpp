#pragma once
// Members as the list and the profile show them.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/json_shape.hpp"
#include "db/sql.hpp"

namespace ombrelin::members {

struct MemberRow {
  std::string id;
  std::string member_code;
  std::string full_name;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::string status;
  std::string joined_at;
  std::optional<std::string> plan_name;  // of the latest-ending ACTIVE plan
  std::optional<std::string> plan_end;
  std::string plan_state;
  double amount_due = 0;  // every PENDING payment
  std::optional<std::string> last_visit;
  std::optional<std::string> device_user_id;
  std::optional<std::string> fingerprint_status;
};

struct MemberFilter {
  std::optional<std::string> search;
  std::optional<std::string> status;  // absent: ALL
  std::optional<std::string> plan;    // absent: ALL
  // How many members the query takes before the plan filter, within 1..5000;
  // absent: 5000. A smaller list is always the start of the larger one.
  std::optional<int64_t> limit;
};

// The list: by name without regard to case, at most `limit` members before
// the plan filter.
std::vector<MemberRow> list_member_rows(db::Connection& conn, const MemberFilter& filter, const std::string& today);

// The same list as its answer's JSON text, written by SQLite; none when a
// stored text is not well-formed UTF-8. Throws on a value JSON cannot hold.
std::optional<std::string> member_list_text(db::Connection& conn, const MemberFilter& filter,
                                            const std::string& today);

// One member, or none.
std::optional<MemberRow> find_member_row(db::Connection& conn, const std::string& id, const std::string& today);

nlohmann::ordered_json to_json(const MemberRow& row);
nlohmann::ordered_json to_json(MemberRow&& row);
// The list's answer: one object per row, in the rows' order.
nlohmann::ordered_json member_rows_json(std::vector<MemberRow>&& rows);
shape::Shape member_row_shape();

// The statements behind the list (?1 search, ?2 its LIKE pattern, ?3
// status, ?4 limit), without and with a search text, and behind one member
// (?1 id); tests pin their plans.
const std::string& member_list_query();
const std::string& member_search_query();
const std::string& member_row_query();
// The list's statements that write each row as JSON (?5 today, ?6 the end
// of the expiring window).
const std::string& member_list_json_query();
const std::string& member_search_json_query();

}  // namespace ombrelin::members
