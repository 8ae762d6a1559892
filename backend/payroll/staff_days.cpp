/*
 * Builds one month's working days per staff member and the time helpers they rely on. Scan rows
 * are read first and filed per person by work date. Correction rows are read second and stored
 * under the same keys with insert_or_assign, so a correction replaces that date's scan or adds a
 * day that has none. Each day's minutes come from day_minutes, which reads both full timestamps
 * and "HH:MM" texts through minute_of_day. staff_day_json then moves a day's texts into its answer
 * object.
 */
#include "payroll/staff_days.hpp"

#include "core/json_rows.hpp"

#include "state/command.hpp"
#include "core/clock.hpp"
#include "db/meta.hpp"

namespace ombrelin::payroll {

// A text of 16 or more characters is a full timestamp and yields its time part; a shorter one
// yields its first five characters. Hours and minutes are parsed on either side of the colon, so
// "08:30" gives 510, and neither part is range-checked.
std::optional<int64_t> minute_of_day(std::string_view text) {
  std::string_view hh_mm;
  if (text.size() >= 16) {
    hh_mm = text.substr(11, 5);
  } else if (text.size() >= 5) {
    hh_mm = text.substr(0, 5);
  } else {
    return std::nullopt;
  }
  const auto colon = hh_mm.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto hours = parse_i64(hh_mm.substr(0, colon));
  const auto minutes = parse_i64(hh_mm.substr(colon + 1));
  if (!hours || !minutes) return std::nullopt;
  // At most four digits on either side: no overflow.
  return *hours * 60 + *minutes;
}

// With a check-in of "08:30" and a check-out of "17:15", the day is 1035 - 510 = 525 minutes.
int64_t day_minutes(std::string_view first_in, std::optional<std::string_view> last_out) {
  if (!last_out) return 0;
  const auto in = minute_of_day(first_in);
  const auto out = minute_of_day(*last_out);
  // A check-out at or before the check-in (a shift across midnight too)
  // counts as no time worked.
  if (!in || !out || *in >= *out) return 0;
  return *out - *in;
}

std::string time_of_day_text(std::string_view text) {
  if (text.size() >= 16) return std::string(text.substr(11, 5));
  return std::string(text.substr(0, 5));
}

bool is_valid_month(std::string_view month) { return parse_month(month).has_value(); }

// This takes the first seven characters, the "YYYY-MM" key.
std::string month_of_date(std::string_view date) { return std::string(date.substr(0, 7)); }

namespace {

// The transparent hash and equal_to<> let find take the string_view, so a string is built only
// when a new person is added.
PersonDays& days_of(StaffDayGrid& grid, std::string_view user_id) {
  if (auto found = grid.find(user_id); found != grid.end()) return found->second;
  return grid.try_emplace(std::string(user_id)).first->second;
}

}  // namespace

StaffDayGrid build_staff_day_grid(db::Connection& conn, std::string_view month) {
  // "-31" closes every month: no date of a shorter month sorts above it.
  const std::string from = std::string(month) + "-01";
  const std::string to = std::string(month) + "-31";
  StaffDayGrid grid;

  // Texts are read in place: the full timestamps are only sliced, and the
  // user id only finds its person.
  auto scans = db::statement(conn,
                             "SELECT id, user_id, work_date, first_in, last_out FROM staff_attendance "
                             "WHERE work_date BETWEEN ?1 AND ?2",
                             from, to);
  while (scans.executeStep()) {
    const std::string_view first_in = db::text_view(scans, 3);
    const auto last_out = db::opt_text_view(scans, 4);
    StaffDay day;
    day.id = db::text_view(scans, 0);
    day.work_date = db::text_view(scans, 2);
    day.first_in = time_of_day_text(first_in);
    if (last_out) day.last_out = time_of_day_text(*last_out);
    // The minutes come from the full timestamps, not from the sliced "HH:MM" texts.
    day.minutes = day_minutes(first_in, last_out);
    day.source = kSourceScan;
    // The key is copied before the call because day is moved in the same call, and argument order
    // is unspecified.
    auto key = day.work_date;
    days_of(grid, db::text_view(scans, 1)).insert_or_assign(std::move(key), std::move(day));
  }

  auto corrections = db::statement(conn,
                                   "SELECT id, user_id, work_date, first_in, last_out, reason "
                                   "FROM staff_attendance_corrections WHERE work_date BETWEEN ?1 AND ?2",
                                   from, to);
  while (corrections.executeStep()) {
    StaffDay day;
    day.id = db::text(corrections, 0);
    day.work_date = db::text(corrections, 2);
    // Correction times are kept as stored, without slicing.
    day.first_in = db::text(corrections, 3);
    day.last_out = db::opt_text(corrections, 4);
    day.minutes = day_minutes(day.first_in, day.last_out);
    day.source = kSourceCorrection;
    day.reason = db::text(corrections, 5);
    auto key = day.work_date;
    // Because corrections are read after the scans, insert_or_assign lets a correction replace the
    // scan of its date for that person.
    days_of(grid, db::text_view(corrections, 1)).insert_or_assign(std::move(key), std::move(day));
  }
  return grid;
}

Result staff_day_json(StaffDay&& day) {
  // A month of every staff member is hundreds of these: each field goes
  // straight onto the object, in answer order, its text moved rather than
  // copied.
  Result out = Result::object();
  auto& fields = out.get_ref<JsonFields&>();
  // Room is reserved for the seven fields added below.
  fields.reserve(7);
  fields.emplace_back("id", std::move(day.id));
  fields.emplace_back("workDate", std::move(day.work_date));
  fields.emplace_back("firstIn", std::move(day.first_in));
  fields.emplace_back("lastOut", text_or_null(std::move(day.last_out)));
  fields.emplace_back("minutes", day.minutes);
  fields.emplace_back("source", std::move(day.source));
  fields.emplace_back("reason", text_or_null(std::move(day.reason)));
  return out;
}

// The source names match kSourceScan and kSourceCorrection.
shape::Shape staff_day_shape() {
  using namespace shape;
  return record("StaffDay", {{"id", text()},
                             {"workDate", text()},
                             {"firstIn", text()},
                             {"lastOut", nullable(text())},
                             {"minutes", integer()},
                             {"source", one_of({"SCAN", "CORRECTION"})},
                             {"reason", nullable(text())}});
}

}  // namespace ombrelin::payroll
