#include "attendance/attendance_rows.hpp"
#include "attendance/punch_event.hpp"

#include <algorithm>

#include "core/json_rows.hpp"
#include "db/json_rows_text.hpp"
#include "state/command.hpp"

namespace ombrelin::attendance {

namespace {

constexpr std::string_view kColumns =
    "SELECT a.id, a.member_id, m.full_name, m.member_code, a.scanned_at, a.method, a.access_status, "
    "a.device_serial ";
// The same columns as the answer's keys, for the text written in one pass.
constexpr db::JsonTextField kRowFields[] = {{"id"},        {"memberId"}, {"memberName"},   {"memberCode"},
                                            {"scannedAt"}, {"method"},   {"accessStatus"}, {"deviceSerial", true}};
// CROSS JOIN keeps the check-ins as the outer loop whatever statistics the
// planner has: the index walk gives the order, and no sort is needed.
constexpr std::string_view kFromRows = "FROM attendance a CROSS JOIN members m ON m.id = a.member_id WHERE ";

// The first two conditions are a range on scanned_at, so SQLite walks an
// index instead of the whole table: a scan whose date part lies in
// [from, to] is at least from's first ten characters and sorts below to's
// first ten followed by the byte 0xFF, which no UTF-8 text contains. The
// date-part tests after them keep the exact meaning for from and to texts
// that are not plain days.
constexpr std::string_view kDays =
    "a.scanned_at >= COALESCE(substr(?1, 1, 10), '') "
    "AND a.scanned_at < COALESCE(substr(?2, 1, 10), '') || CAST(x'FF' AS TEXT) "
    "AND (?1 IS NULL OR substr(a.scanned_at, 1, 10) >= ?1) "
    "AND (?2 IS NULL OR substr(a.scanned_at, 1, 10) <= ?2) ";
const std::string kDaysNewestFirst = std::string(kDays) + "ORDER BY a.scanned_at DESC LIMIT ?4";

std::string every_member(std::string_view columns) {
  return std::string(columns) + std::string(kFromRows) + kDaysNewestFirst;
}
// With the member fixed, idx_attendance_member serves the range: a member
// who last came months ago does not cost a walk through everyone's visits.
std::string one_member(std::string_view columns) {
  return std::string(columns) + std::string(kFromRows) + "a.member_id = ?3 AND " + kDaysNewestFirst;
}

const std::string kEveryMember = every_member(kColumns);
const std::string kOneMember = one_member(kColumns);

// Only asked for when a range holds more check-ins than a list shows: a walk
// of the (member, time) index holds up at a year of a large gym, where the
// time index would fetch every check-in's row for its member. Every check-in
// has its member (the foreign key), so no join is needed to match the list.
const std::string kCountDays =
    "SELECT COUNT(*), COUNT(DISTINCT a.member_id) FROM attendance a INDEXED BY idx_attendance_member WHERE " +
    std::string(kDays);

}  // namespace

const std::string_view kAttendanceRowsQuery = kEveryMember;
const std::string_view kMemberAttendanceRowsQuery = kOneMember;

namespace {

db::CachedStatement rows_statement(db::Connection& conn, const std::optional<std::string>& from,
                                   const std::optional<std::string>& to, const std::optional<std::string>& member_id,
                                   int64_t limit) {
  return db::statement(conn, member_id ? kOneMember : kEveryMember, from, to, member_id, limit);
}

}  // namespace

std::vector<AttendanceRow> query_attendance_rows(db::Connection& conn, const std::optional<std::string>& from,
                                                 const std::optional<std::string>& to,
                                                 const std::optional<std::string>& member_id, int64_t limit) {
  auto s = rows_statement(conn, from, to, member_id, limit);
  std::vector<AttendanceRow> rows;
  while (s.executeStep()) {
    rows.push_back(AttendanceRow{db::text(s, 0), db::text(s, 1), db::text(s, 2), db::text(s, 3), db::text(s, 4),
                                 db::text(s, 5), db::text(s, 6), db::opt_text(s, 7)});
  }
  return rows;
}

std::optional<std::string> attendance_rows_text(db::Connection& conn, const std::optional<std::string>& from,
                                                const std::optional<std::string>& to,
                                                const std::optional<std::string>& member_id, int64_t limit) {
  auto s = rows_statement(conn, from, to, member_id, limit);
  return db::json_rows_text(s, kRowFields);
}

nlohmann::ordered_json attendance_rows_json(db::Connection& conn, const std::optional<std::string>& from,
                                            const std::optional<std::string>& to,
                                            const std::optional<std::string>& member_id, int64_t limit) {
  auto s = rows_statement(conn, from, to, member_id, limit);
  auto rows = array_with_room(static_cast<std::size_t>(std::max<int64_t>(limit, 0)));
  while (s.executeStep()) {
    auto& row = append_row(rows, 8);
    row.emplace_back("id", db::text(s, 0));
    row.emplace_back("memberId", db::text(s, 1));
    row.emplace_back("memberName", db::text(s, 2));
    row.emplace_back("memberCode", db::text(s, 3));
    row.emplace_back("scannedAt", db::text(s, 4));
    row.emplace_back("method", db::text(s, 5));
    row.emplace_back("accessStatus", db::text(s, 6));
    row.emplace_back("deviceSerial", text_or_null(db::opt_text(s, 7)));
  }
  return rows;
}

AttendanceCounts count_attendance_rows(db::Connection& conn, const std::optional<std::string>& from,
                                       const std::optional<std::string>& to) {
  auto row = db::query_row(conn, kCountDays, from, to);
  return {db::integer(row, 0), db::integer(row, 1)};
}

nlohmann::ordered_json to_json(const AttendanceRow& row) {
  return {{"id", row.id},
          {"memberId", row.member_id},
          {"memberName", row.member_name},
          {"memberCode", row.member_code},
          {"scannedAt", row.scanned_at},
          {"method", row.method},
          {"accessStatus", row.access_status},
          {"deviceSerial", json_or_null(row.device_serial)}};
}

nlohmann::ordered_json serialize_attendance_rows(const std::vector<AttendanceRow>& rows) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& row : rows) out.push_back(to_json(row));
  return out;
}

shape::Shape attendance_row_shape() {
  using namespace shape;
  return record("AttendanceRow", {{"id", text()},
                                  {"memberId", text()},
                                  {"memberName", text()},
                                  {"memberCode", text()},
                                  {"scannedAt", text()},
                                  {"method", one_of({"FINGERPRINT", "MANUAL", "QR"})},
                                  {"accessStatus", access_status_shape()},
                                  {"deviceSerial", nullable(text())}});
}

}  // namespace ombrelin::attendance
