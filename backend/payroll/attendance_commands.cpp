// The owner's month view of staff working days and the corrections that
// replace a day's scans.

#include "core/json_rows.hpp"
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

struct CorrectionInput {
  std::string user_id;
  std::string work_date;
  std::string first_in;
  std::optional<std::string> last_out;
  std::string reason;
};

// The person's row; the days' texts move into it.
Result month_row_json(const db::Statement& user, PersonDays* days) {
  Result list = array_with_room(days ? days->size() : 0);
  int64_t minutes = 0;
  int64_t missing_checkouts = 0;
  if (days) {
    for (auto& [date, day] : *days) {
      minutes += day.minutes;
      if (!day.last_out) ++missing_checkouts;
      list.push_back(staff_day_json(std::move(day)));
    }
  }
  Result row = Result::object();
  auto& fields = row.get_ref<JsonFields&>();
  fields.reserve(8);
  fields.emplace_back("userId", db::text(user, 0));
  fields.emplace_back("fullName", db::text(user, 1));
  fields.emplace_back("role", db::text(user, 2));
  fields.emplace_back("status", db::text(user, 3));
  fields.emplace_back("daysWorked", static_cast<int64_t>(list.size()));
  fields.emplace_back("minutesWorked", minutes);
  fields.emplace_back("missingCheckouts", missing_checkouts);
  fields.emplace_back("days", std::move(list));
  return row;
}

}  // namespace

std::any read_correction_input(const nlohmann::json& value) {
  json_read::ObjectReader r(value, "CorrectionInput");
  return CorrectionInput{r.text("userId"), r.text("workDate"), r.text("firstIn"), r.opt_text("lastOut"),
                         r.text("reason")};
}

Result staff_attendance_month_command(CommandContext& ctx) {
  const std::string month = ctx.args.text("month");
  if (!is_valid_month(month)) throw AppError::msg("Choose a month.");

  auto conn = ctx.state().db->read();
  StaffDayGrid grid = build_staff_day_grid(*conn, month);
  auto users = db::statement(*conn,
                             "SELECT id, full_name, role, status FROM users ORDER BY CASE role "
                             "WHEN 'OWNER' THEN 0 WHEN 'MANAGER' THEN 1 WHEN 'FRONT_DESK' THEN 2 ELSE 3 END, "
                             "full_name");
  Result rows = Result::array();
  while (users.executeStep()) {
    auto found = grid.find(db::text_view(users, 0));
    PersonDays* days = found == grid.end() || found->second.empty() ? nullptr : &found->second;
    if (!days && db::text(users, 3) != "ACTIVE") continue;
    rows.push_back(month_row_json(users, days));
  }
  return rows;
}

Result save_attendance_correction_command(CommandContext& ctx) {
  const auto& input = ctx.args.record<CorrectionInput>("input");
  // Only the padded form: dates and times are compared and sliced as text.
  if (!parse_date(input.work_date) || input.work_date > local_today()) {
    throw AppError::msg("Choose a date that isn't in the future.");
  }
  const auto last_out = clean_optional_text(input.last_out);
  if (!parse_time_of_day(input.first_in)) throw AppError::msg("Use times like 06:00.");
  if (last_out) {
    if (!parse_time_of_day(*last_out)) throw AppError::msg("Use times like 06:00.");
    if (*last_out <= input.first_in) throw AppError::msg("The check-out time must be after the check-in time.");
  }
  const auto reason = clean_optional_text(input.reason);
  if (!reason) throw AppError::msg("Give a reason for the correction.");
  limit_multiline_text(reason, kReasonLimit, "the reason");

  auto conn = ctx.state().db->lock();
  db::Transaction tx(*conn);
  require_setup(*conn);
  ensure_month_open(*conn, month_of_date(input.work_date));
  const TenantBranch gym = current_tenant_branch(*conn);
  if (!db::query_optional_row(*conn, "SELECT 1 FROM users WHERE id = ?1", input.user_id)) {
    throw AppError::msg("Staff member not found.");
  }
  const std::string now = now_timestamp();
  db::execute(*conn,
              "INSERT INTO staff_attendance_corrections(id, tenant_id, branch_id, user_id, work_date, first_in, "
              "last_out, reason, created_by, created_at, updated_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10) "
              "ON CONFLICT(user_id, work_date) DO UPDATE SET first_in = excluded.first_in, "
              "last_out = excluded.last_out, reason = excluded.reason, created_by = excluded.created_by, "
              "updated_at = excluded.updated_at",
              new_id(), gym.tenant_id, gym.branch_id, input.user_id, input.work_date, input.first_in, last_out,
              *reason, ctx.actor().id, now);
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
  if (!correction) throw AppError::msg("That correction was already removed.");
  const std::string user_id = db::text(*correction, 0);
  const std::string work_date = db::text(*correction, 1);
  correction.reset();
  ensure_month_open(*conn, month_of_date(work_date));
  db::execute(*conn, "DELETE FROM staff_attendance_corrections WHERE id = ?1", id);
  write_audit(*conn, ctx.actor().id, "DELETE_STAFF_CORRECTION", "staff_attendance", user_id, work_date);
  tx.commit();
  return nullptr;
}

shape::Shape correction_input_shape() {
  using namespace shape;
  return record("CorrectionInput", {{"userId", text()},
                                    {"workDate", text()},
                                    {"firstIn", text()},
                                    opt("lastOut", nullable(text())),
                                    {"reason", text()}});
}

shape::Shape staff_attendance_month_result() {
  using namespace shape;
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
