// The owner's month view of staff working days and the corrections that
// replace a day's scans.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "core/arena_json.hpp"
#include "core/json_rows.hpp"
#include "core/unicode.hpp"
#include "state/list_answer.hpp"
#include "core/text_limits.hpp"
#include "state/app_state.hpp"
#include "core/json_read.hpp"
#include "db/gym.hpp"
#include "core/ids.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "db/meta.hpp"
#include "payroll/commands.hpp"
#include "payroll/month_rules.hpp"
#include "payroll/staff_days.hpp"

namespace ombrelin::payroll {
namespace {

// The argument exactly as read, with no checks yet: save_attendance_correction_command validates
// each field. An absent last_out means the corrected day has no check-out.
struct CorrectionInput {
  std::string user_id;
  std::string work_date;
  std::string first_in;
  std::optional<std::string> last_out;
  std::string reason;
};

// Every user, with owners first, then managers, then front desk, then any other role, each group
// sorted by full name. This is the answer's row order. Which users are kept is decided in
// for_each_month_person.
constexpr std::string_view kMonthStaff =
    "SELECT id, full_name, role, status FROM users ORDER BY CASE role "
    "WHEN 'OWNER' THEN 0 WHEN 'MANAGER' THEN 1 WHEN 'FRONT_DESK' THEN 2 ELSE 3 END, full_name";

// Steps the month's staff in answer order and calls `row` with each person
// listed (everyone active, and anyone else with a day in the month) and
// their days, if any.
template <class Row>
void for_each_month_person(db::Connection& conn, StaffDayGrid& grid, Row&& row) {
  auto users = db::statement(conn, kMonthStaff);
  while (users.executeStep()) {
    // The grid is keyed by user id (column 0).
    auto found = grid.find(db::text_view(users, 0));
    // An entry with no days counts the same as no entry, so an inactive user whose entry is empty
    // is still skipped.
    PersonDays* days = found == grid.end() || found->second.empty() ? nullptr : &found->second;
    // Active users are always listed, with null days when they have none. Users of any other
    // status appear only with at least one day.
    if (!days && db::text_view(users, 3) != "ACTIVE") continue;
    row(users, days);
  }
}

struct MonthTotals {
  int64_t minutes = 0;
  int64_t missing_checkouts = 0;
};

// Null days give zero totals. A day without a check-out still adds its minutes and counts once as
// missing: days of 480, 300 and 0 minutes, the last with no last_out, give 780 minutes and 1
// missing check-out.
MonthTotals totals_of(const PersonDays* days) {
  MonthTotals totals;
  if (!days) return totals;
  for (const auto& [date, day] : *days) {
    totals.minutes += day.minutes;
    if (!day.last_out) ++totals.missing_checkouts;
  }
  return totals;
}

// ---- The answer as text (Boost.JSON, arena_json.hpp) ----

boost::json::value text_or_null_value(const std::optional<std::string>& text, const boost::json::storage_ptr& arena) {
  // An absent text becomes JSON null rather than a dropped key, so lastOut and reason are always
  // present, as the nullable fields of the shape expect.
  if (!text) return boost::json::value(nullptr, arena);
  return boost::json::value(boost::json::string_view(*text), arena);
}

boost::json::object staff_day_value(const StaffDay& day, const boost::json::storage_ptr& arena) {
  boost::json::object out(arena);
  // Seven fields follow.
  out.reserve(7);
  out.emplace("id", day.id);
  out.emplace("workDate", day.work_date);
  out.emplace("firstIn", day.first_in);
  out.emplace("lastOut", text_or_null_value(day.last_out, arena));
  out.emplace("minutes", day.minutes);
  out.emplace("source", day.source);
  out.emplace("reason", text_or_null_value(day.reason, arena));
  return out;
}

// Builds the row for the text path. Field order and values must match month_row_json, so both
// paths give the same answer.
boost::json::object month_row_value(const db::Statement& user, const PersonDays* days,
                                    const boost::json::storage_ptr& arena) {
  boost::json::array list(arena);
  if (days) {
    list.reserve(days->size());
    for (const auto& [date, day] : *days) list.emplace_back(staff_day_value(day, arena));
  }
  const MonthTotals totals = totals_of(days);
  boost::json::object row(arena);
  row.reserve(8);
  row.emplace("userId", db::text_view(user, 0));
  row.emplace("fullName", db::text_view(user, 1));
  row.emplace("role", db::text_view(user, 2));
  row.emplace("status", db::text_view(user, 3));
  // The count of day entries listed for the person, which is zero when days is null.
  row.emplace("daysWorked", static_cast<int64_t>(list.size()));
  row.emplace("minutesWorked", totals.minutes);
  row.emplace("missingCheckouts", totals.missing_checkouts);
  row.emplace("days", std::move(list));
  return row;
}

// None when a stored text is not well-formed UTF-8 (copied as it is).
std::optional<std::string> month_rows_text(db::Connection& conn, StaffDayGrid& grid) {
  // The lambda builds each row while the users statement is still on that row, because text_view
  // reads the current row.
  std::string text = arena_json::write([&](const boost::json::storage_ptr& arena) {
    boost::json::array rows(arena);
    for_each_month_person(conn, grid, [&](const db::Statement& user, const PersonDays* days) {
      rows.emplace_back(month_row_value(user, days, arena));
    });
    return boost::json::value(std::move(rows));
  });
  // Checks the whole written text once instead of each stored field.
  if (!unicode::is_well_formed(text)) return std::nullopt;
  return text;
}

// ---- The same answer as objects, for the dump that replaces malformed bytes ----

// The person's row; the days' texts move into it.
Result month_row_json(const db::Statement& user, PersonDays* days) {
  // The totals are taken first, because the loop below moves each day out and leaves its texts
  // moved-from. After this call the grid's days are spent and cannot feed another pass.
  const MonthTotals totals = totals_of(days);
  Result list = array_with_room(days ? days->size() : 0);
  if (days) {
    for (auto& [date, day] : *days) list.push_back(staff_day_json(std::move(day)));
  }
  Result row = Result::object();
  // Fields are appended in the same order as month_row_value.
  auto& fields = row.get_ref<JsonFields&>();
  fields.reserve(8);
  fields.emplace_back("userId", db::text(user, 0));
  fields.emplace_back("fullName", db::text(user, 1));
  fields.emplace_back("role", db::text(user, 2));
  fields.emplace_back("status", db::text(user, 3));
  fields.emplace_back("daysWorked", static_cast<int64_t>(list.size()));
  fields.emplace_back("minutesWorked", totals.minutes);
  fields.emplace_back("missingCheckouts", totals.missing_checkouts);
  fields.emplace_back("days", std::move(list));
  return row;
}

Result month_rows_objects(db::Connection& conn, StaffDayGrid& grid) {
  Result rows = Result::array();
  for_each_month_person(conn, grid,
                        [&](const db::Statement& user, PersonDays* days) { rows.push_back(month_row_json(user, days)); });
  return rows;
}

}  // namespace

// Only reads the five fields; lastOut may be missing. Dates, times and the reason are checked by
// the command that uses the record.
std::any read_correction_input(const nlohmann::json& value) {
  json_read::ObjectReader r(value, "CorrectionInput");
  return CorrectionInput{r.text("userId"), r.text("workDate"), r.text("firstIn"), r.opt_text("lastOut"),
                         r.text("reason")};
}

Result staff_attendance_month_command(CommandContext& ctx) {
  const std::string month = ctx.args.text("month");
  // The month is checked before any database read.
  if (!is_valid_month(month)) throw AppError::msg("Choose a month.");

  auto conn = ctx.state().db->read();
  // One grid serves both builders. month_rows_text only reads it, while month_rows_objects moves
  // the days out of it.
  StaffDayGrid grid = build_staff_day_grid(*conn, month);
  return answer_text_or_objects(
      ctx, [&] { return month_rows_text(*conn, grid); }, [&] { return month_rows_objects(*conn, grid); });
}

// Does not check the month; it passes straight to build_staff_day_grid and always builds objects.
Result staff_month_rows_json(db::Connection& conn, std::string_view month) {
  StaffDayGrid grid = build_staff_day_grid(conn, month);
  return month_rows_objects(conn, grid);
}

Result save_attendance_correction_command(CommandContext& ctx) {
  const auto& input = ctx.args.record<CorrectionInput>("input");
  // Only the padded form: dates and times are compared and sliced as text.
  if (!parse_date(input.work_date) || input.work_date > local_today()) {
    throw AppError::msg("Choose a date that isn't in the future.");
  }
  // last_out is cleaned before it is checked, while first_in is checked as given.
  const auto last_out = clean_optional_text(input.last_out);
  if (!parse_time_of_day(input.first_in)) throw AppError::msg("Use times like 06:00.");
  if (last_out) {
    if (!parse_time_of_day(*last_out)) throw AppError::msg("Use times like 06:00.");
    // Text order is time order here only because both times passed parse_time_of_day in the padded
    // form: "06:00" < "14:30". Equal times are refused.
    if (*last_out <= input.first_in) throw AppError::msg("The check-out time must be after the check-in time.");
  }
  const auto reason = clean_optional_text(input.reason);
  // A reason that cleans to nothing is refused.
  if (!reason) throw AppError::msg("Give a reason for the correction.");
  limit_multiline_text(reason, kReasonLimit, "the reason");

  // All input checks run before the lock is taken.
  auto conn = ctx.state().db->lock();
  db::Transaction tx(*conn);
  require_setup(*conn);
  // The month comes from the corrected date. The check sits in the same transaction as the write,
  // so an approval cannot slip between them.
  ensure_month_open(*conn, month_of_date(input.work_date));
  const TenantBranch gym = current_tenant_branch(*conn);
  // Any user id that exists is accepted, whatever the user's status.
  if (!db::query_optional_row(*conn, "SELECT 1 FROM users WHERE id = ?1", input.user_id)) {
    throw AppError::msg("Staff member not found.");
  }
  const std::string now = now_timestamp();
  // One correction per user and date. A second save replaces the times, reason, author and
  // updated_at but keeps the first id, tenant, branch and created_at. ?10 fills both created_at
  // and updated_at.
  db::execute(*conn,
              "INSERT INTO staff_attendance_corrections(id, tenant_id, branch_id, user_id, work_date, first_in, "
              "last_out, reason, created_by, created_at, updated_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10) "
              "ON CONFLICT(user_id, work_date) DO UPDATE SET first_in = excluded.first_in, "
              "last_out = excluded.last_out, reason = excluded.reason, created_by = excluded.created_by, "
              "updated_at = excluded.updated_at",
              new_id(), gym.tenant_id, gym.branch_id, input.user_id, input.work_date, input.first_in, last_out,
              *reason, ctx.actor().id, now);
  // The audit detail is "<date>: <reason>".
  write_audit(*conn, ctx.actor().id, "CORRECT_STAFF_DAY", "staff_attendance", input.user_id,
              input.work_date + ": " + *reason);
  tx.commit();
  return nullptr;
}

Result delete_attendance_correction_command(CommandContext& ctx) {
  const std::string id = ctx.args.text("id");
  auto conn = ctx.state().db->lock();
  db::Transaction tx(*conn);
  auto correction =
      db::query_optional_row(*conn, "SELECT user_id, work_date FROM staff_attendance_corrections WHERE id = ?1", id);
  // A missing id is answered as already removed, so a repeated delete fails with a message.
  if (!correction) throw AppError::msg("That correction was already removed.");
  const std::string user_id = db::text(*correction, 0);
  const std::string work_date = db::text(*correction, 1);
  // The row is done with before further statements run on the connection.
  correction.reset();
  // The lock uses the stored work date's month, not anything sent by the caller.
  ensure_month_open(*conn, month_of_date(work_date));
  // Deleting the row lets the day fall back to its scans.
  db::execute(*conn, "DELETE FROM staff_attendance_corrections WHERE id = ?1", id);
  write_audit(*conn, ctx.actor().id, "DELETE_STAFF_CORRECTION", "staff_attendance", user_id, work_date);
  tx.commit();
  return nullptr;
}

shape::Shape correction_input_shape() {
  using namespace shape;
  // lastOut may be omitted or null.
  return record("CorrectionInput", {{"userId", text()},
                                    {"workDate", text()},
                                    {"firstIn", text()},
                                    opt("lastOut", nullable(text())),
                                    {"reason", text()}});
}

shape::Shape staff_attendance_month_result() {
  using namespace shape;
  // role is checked against role_shape, not plain text.
  return array_of(record("StaffMonthRow", {{"userId", text()},
                                           {"fullName", text()},
                                           {"role", role_shape()},
                                           {"status", text()},
                                           {"daysWorked", integer()},
                                           {"minutesWorked", integer()},
                                           {"missingCheckouts", integer()},
                                           {"days", array_of(staff_day_shape())}}));
}

}  // namespace ombrelin::payroll
