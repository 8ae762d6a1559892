#pragma once
// Member check-ins as every list shows them: the dashboard, the attendance
// screen and the member profile.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_shape.hpp"
#include "db/sql.hpp"

namespace ombrelin::attendance {

// The statements behind query_attendance_rows (?1 from, ?2 to, ?3 member id,
// ?4 limit): every member's check-ins, and one member's. Open to EXPLAIN in
// tests.
extern const std::string_view kAttendanceRowsQuery;
extern const std::string_view kMemberAttendanceRowsQuery;

struct AttendanceRow {
  std::string id;
  std::string member_id;
  std::string member_name;
  std::string member_code;
  std::string scanned_at;  // gym-local "YYYY-MM-DDTHH:MM:SS"
  std::string method;
  std::string access_status;
  std::optional<std::string> device_serial;
};

// Newest scan first, at most `limit` rows. `from` and `to` are inclusive days
// compared with the date part of the scan time; an absent filter matches
// every row, an empty text is a value. Reads only; the caller holds the lock.
std::vector<AttendanceRow> query_attendance_rows(db::Connection& conn, const std::optional<std::string>& from,
                                                 const std::optional<std::string>& to,
                                                 const std::optional<std::string>& member_id, int64_t limit);

// The same rows as the JSON array serialize_attendance_rows writes, built
// straight from the statement: the attendance screen's lists run to 5,000.
nlohmann::ordered_json attendance_rows_json(db::Connection& conn, const std::optional<std::string>& from,
                                            const std::optional<std::string>& to,
                                            const std::optional<std::string>& member_id, int64_t limit);
// The same rows as the answer's JSON text, written in one pass; none when a
// stored text is not well-formed UTF-8. A column of another type fails as
// the rows' objects fail on it.
std::optional<std::string> attendance_rows_text(db::Connection& conn, const std::optional<std::string>& from,
                                                const std::optional<std::string>& to,
                                                const std::optional<std::string>& member_id, int64_t limit);

// What a range of query_attendance_rows holds in all, however many rows a
// list of it may show.
struct AttendanceCounts {
  int64_t check_ins = 0;
  int64_t members = 0;  // distinct
};
AttendanceCounts count_attendance_rows(db::Connection& conn, const std::optional<std::string>& from,
                                       const std::optional<std::string>& to);

nlohmann::ordered_json to_json(const AttendanceRow& row);
shape::Shape attendance_row_shape();
nlohmann::ordered_json serialize_attendance_rows(const std::vector<AttendanceRow>& rows);

}  // namespace ombrelin::attendance

