// The owner's salary list and the save of one configuration.

#include "state/app_state.hpp"
#include "core/clock.hpp"
#include "db/meta.hpp"
#include "payroll/commands.hpp"
#include "payroll/salary_config.hpp"

namespace ombrelin::payroll {

// Returns salary_config_from_json's DTO wrapped in std::any; a field of the wrong kind throws
// json_read::Mismatch from there.
std::any read_salary_config_dto(const nlohmann::json& value) { return salary_config_from_json(value); }

Result list_salary_configs_command(CommandContext& ctx) {
  auto conn = ctx.state().db->read();
  // The LEFT JOIN gives every user a row, with NULL configuration columns when nothing is saved,
  // and read_salary_row leaves config empty for those. Rows sort by status text, then OWNER,
  // MANAGER, FRONT_DESK and any other role last, then by name.
  auto rows = db::statement(*conn, std::string(kSalaryRowSelect) +
                                       " FROM users u LEFT JOIN salary_configs c ON c.user_id = u.id "
                                       "ORDER BY u.status, CASE u.role WHEN 'OWNER' THEN 0 WHEN 'MANAGER' THEN 1 "
                                       "WHEN 'FRONT_DESK' THEN 2 ELSE 3 END, u.full_name");
  Result list = Result::array();
  while (rows.executeStep()) {
    const SalaryRow row = read_salary_row(rows);
    Result item = Result::object();
    item["userId"] = row.user_id;
    item["fullName"] = row.full_name;
    item["role"] = row.role;
    item["status"] = row.status;
    item["config"] = row.config ? salary_config_json(*row.config) : Result(nullptr);
    list.push_back(std::move(item));
  }
  return list;
}

Result save_salary_config_command(CommandContext& ctx) {
  const std::string user_id = ctx.args.text("userId");
  const auto& dto = ctx.args.record<SalaryConfigDto>("config");
  // The form is validated before the write connection is taken, so a rejected form throws its
  // first rule's message without touching the database.
  const SalaryConfig config = validate_salary_config(dto);

  auto conn = ctx.state().db->lock();
  // The user check, the upsert and the audit entry share one transaction. A throw at any step
  // happens before tx.commit is reached.
  db::Transaction tx(*conn);
  if (!db::query_optional_row(*conn, "SELECT 1 FROM users WHERE id = ?1", user_id)) {
    throw AppError::msg("Staff member not found.");
  }
  const std::string_view pay_type = pay_type_text(config.pay_type);
  // ON CONFLICT(user_id) keeps one row per user: the first save inserts it, and later saves
  // overwrite every column and updated_at. The stored bonus_type is the DTO text that validation
  // has already matched.
  db::execute(*conn,
              "INSERT INTO salary_configs(user_id, pay_type, rate_cents, working_days, prorate, standard_minutes, "
              "overtime_rate_cents, allowance_cents, deduction_cents, bonus_type, bonus_rate, "
              "target_attendance_days, updated_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13) "
              "ON CONFLICT(user_id) DO UPDATE SET pay_type = excluded.pay_type, rate_cents = excluded.rate_cents, "
              "working_days = excluded.working_days, prorate = excluded.prorate, "
              "standard_minutes = excluded.standard_minutes, overtime_rate_cents = excluded.overtime_rate_cents, "
              "allowance_cents = excluded.allowance_cents, deduction_cents = excluded.deduction_cents, "
              "bonus_type = excluded.bonus_type, bonus_rate = excluded.bonus_rate, "
              "target_attendance_days = excluded.target_attendance_days, updated_at = excluded.updated_at",
              user_id, pay_type, config.rate_cents, config.working_days, config.prorate, config.standard_minutes,
              config.overtime_rate_cents, config.allowance_cents, config.deduction_cents, dto.bonus_type,
              config.bonus_rate, config.target_attendance_days, now_timestamp());
  // The audit entry's detail is the pay type text, such as MONTHLY.
  write_audit(*conn, ctx.actor().id, "SAVE_SALARY", "user", user_id, std::string(pay_type));
  tx.commit();
  return nullptr;
}

// config is nullable here because users without a saved configuration get Result(nullptr).
shape::Shape list_salary_configs_result() {
  using namespace shape;
  return array_of(record("SalaryRow", {{"userId", text()},
                                       {"fullName", text()},
                                       {"role", role_shape()},
                                       {"status", text()},
                                       {"config", nullable(salary_config_shape())}}));
}

}  // namespace ombrelin::payroll
