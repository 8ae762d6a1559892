#pragma once
// A staff member's salary configuration: the form exchanged with the pages
// and stored in salary_configs, its validation into the typed form the
// payslip arithmetic uses, and the one select list and row reader every
// salary query shares.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "state/command.hpp"
#include "db/sql.hpp"

namespace ombrelin::payroll {

enum class PayType { Monthly, Daily, Hourly };
enum class BonusType { None, Flat, Attendance, Percentage };

std::string_view pay_type_text(PayType type);

// The largest rate, allowance, deduction or bonus amount: it keeps every
// 64-bit payslip sum far from overflow.
inline constexpr int64_t kMaxAmountCents = 100'000'000'000;
// A percentage bonus in hundredths of a percent: at most 1000%.
inline constexpr int64_t kMaxPercentageBonus = 100'000;
inline constexpr int64_t kMaxWorkingDays = 31;
inline constexpr int64_t kMaxTargetDays = 31;
inline constexpr int64_t kMaxStandardMinutes = 24 * 60;

struct SalaryConfigDto {
  std::string pay_type;
  int64_t rate_cents = 0;
  int64_t working_days = 0;
  bool prorate = false;
  int64_t standard_minutes = 0;
  int64_t overtime_rate_cents = 0;
  int64_t allowance_cents = 0;
  int64_t deduction_cents = 0;
  std::string bonus_type = "NONE";
  int64_t bonus_rate = 0;
  int64_t target_attendance_days = 20;
};

struct SalaryConfig {
  PayType pay_type = PayType::Monthly;
  int64_t rate_cents = 0;
  int64_t working_days = 1;
  bool prorate = false;
  int64_t standard_minutes = 0;
  int64_t overtime_rate_cents = 0;
  int64_t allowance_cents = 0;
  int64_t deduction_cents = 0;
  BonusType bonus_type = BonusType::None;
  int64_t bonus_rate = 0;  // cents, or hundredths of a percent for PERCENTAGE
  int64_t target_attendance_days = 0;
};

struct SalaryRow {
  std::string user_id;
  std::string full_name;
  std::string role;
  std::string status;
  std::optional<SalaryConfigDto> config;  // none: no configuration saved
};

// The user columns (0-3) and the configuration columns (4-14) that
// read_salary_row expects, over `users u` and `salary_configs c`; the caller
// adds the FROM clause.
inline constexpr std::string_view kSalaryRowSelect =
    "SELECT u.id, u.full_name, u.role, u.status, "
    "c.pay_type, c.rate_cents, c.working_days, c.prorate, c.standard_minutes, c.overtime_rate_cents, "
    "c.allowance_cents, c.deduction_cents, c.bonus_type, c.bonus_rate, c.target_attendance_days";

// A row of kSalaryRowSelect; `config` is none when pay_type is NULL (a left
// join without a configuration).
SalaryRow read_salary_row(const db::Statement& row);

// The first failing rule's message, or the typed configuration.
SalaryConfig validate_salary_config(const SalaryConfigDto& dto);

// The `SalaryConfigDto` record of a command argument; throws
// json_read::Mismatch.
SalaryConfigDto salary_config_from_json(const nlohmann::json& value);
Result salary_config_json(const SalaryConfigDto& dto);
shape::Shape salary_config_shape();
// What save_salary_config reads: the bonus fields may be left out.
shape::Shape salary_config_input_shape();

}  // namespace ombrelin::payroll
