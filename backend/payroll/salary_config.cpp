/*
 * Converts salary configurations between command JSON, database rows and the typed form the
 * payslip arithmetic uses. Pay and bonus types travel as upper-case text in SalaryConfigDto.
 * validate_salary_config maps that text to enums and checks every range, throwing the first
 * failing rule's message. read_salary_row fills the same DTO from the kSalaryRowSelect columns,
 * and salary_config_json writes it back out. Two shapes describe it: the stored answer lists the
 * allowed names, and the input accepts free text with optional bonus fields.
 */
#include "payroll/salary_config.hpp"

#include "core/json_read.hpp"

namespace ombrelin::payroll {
namespace {

// Matching is exact and case-sensitive; any other text gives nullopt, which validation turns into
// a message for the user.
std::optional<PayType> pay_type_from_text(std::string_view text) {
  if (text == "MONTHLY") return PayType::Monthly;
  if (text == "DAILY") return PayType::Daily;
  if (text == "HOURLY") return PayType::Hourly;
  return std::nullopt;
}

std::optional<BonusType> bonus_type_from_text(std::string_view text) {
  if (text == "NONE") return BonusType::None;
  if (text == "FLAT") return BonusType::Flat;
  if (text == "ATTENDANCE") return BonusType::Attendance;
  if (text == "PERCENTAGE") return BonusType::Percentage;
  return std::nullopt;
}

// Both bounds are inclusive: 0 and 100,000,000,000 pass, -1 fails.
bool is_amount(int64_t cents) { return cents >= 0 && cents <= kMaxAmountCents; }

}  // namespace

std::string_view pay_type_text(PayType type) {
  switch (type) {
    case PayType::Monthly: return "MONTHLY";
    case PayType::Daily: return "DAILY";
    case PayType::Hourly: return "HOURLY";
  }
  // Reached only for a value outside the three pay types.
  return "MONTHLY";
}

SalaryRow read_salary_row(const db::Statement& row) {
  SalaryRow out{db::text(row, 0), db::text(row, 1), db::text(row, 2), db::text(row, 3), std::nullopt};
  auto pay_type = db::opt_text(row, 4);
  // A NULL pay_type means the left join found no configuration, so the configuration columns are
  // not read.
  if (!pay_type) return out;
  SalaryConfigDto dto;
  dto.pay_type = *pay_type;
  dto.rate_cents = db::integer(row, 5);
  dto.working_days = db::integer(row, 6);
  // prorate is stored as an integer; any nonzero value is true.
  dto.prorate = db::integer(row, 7) != 0;
  dto.standard_minutes = db::integer(row, 8);
  dto.overtime_rate_cents = db::integer(row, 9);
  dto.allowance_cents = db::integer(row, 10);
  dto.deduction_cents = db::integer(row, 11);
  // The stored text is taken as it is; nothing here checks it against the bonus names.
  dto.bonus_type = db::text(row, 12);
  dto.bonus_rate = db::integer(row, 13);
  dto.target_attendance_days = db::integer(row, 14);
  out.config = std::move(dto);
  return out;
}

SalaryConfig validate_salary_config(const SalaryConfigDto& dto) {
  const auto pay_type = pay_type_from_text(dto.pay_type);
  if (!pay_type) throw AppError::msg("Choose how this person is paid.");
  const auto bonus_type = bonus_type_from_text(dto.bonus_type);
  if (!bonus_type) throw AppError::msg("Choose a bonus rule.");
  // All five amounts share one range. bonus_rate is held to it even for a percentage bonus before
  // the tighter check below.
  for (int64_t amount :
       {dto.rate_cents, dto.overtime_rate_cents, dto.allowance_cents, dto.deduction_cents, dto.bonus_rate}) {
    if (!is_amount(amount)) throw AppError::msg("Enter amounts of zero or more.");
  }
  // A percentage rate is in hundredths of a percent: 100000 is 1000% and passes, while 100001
  // fails. The other bonus types keep only the amount limit.
  if (*bonus_type == BonusType::Percentage && dto.bonus_rate > kMaxPercentageBonus) {
    throw AppError::msg("A percentage bonus must be 1000% or less.");
  }
  if (dto.working_days < 1 || dto.working_days > kMaxWorkingDays) {
    throw AppError::msg("Working days per month must be between 1 and 31.");
  }
  if (dto.target_attendance_days < 0 || dto.target_attendance_days > kMaxTargetDays) {
    throw AppError::msg("Target days must be between 0 and 31.");
  }
  // A standard of 0 is allowed, and with it compute_payslip counts no overtime.
  if (dto.standard_minutes < 0 || dto.standard_minutes > kMaxStandardMinutes) {
    throw AppError::msg("Standard hours per day must be between 0 and 24.");
  }
  // The initializer follows SalaryConfig's field order.
  return SalaryConfig{*pay_type,           dto.rate_cents,      dto.working_days,
                      dto.prorate,         dto.standard_minutes, dto.overtime_rate_cents,
                      dto.allowance_cents, dto.deduction_cents,  *bonus_type,
                      dto.bonus_rate,      dto.target_attendance_days};
}

SalaryConfigDto salary_config_from_json(const nlohmann::json& value) {
  json_read::ObjectReader r(value, "SalaryConfigDto");
  SalaryConfigDto dto;
  dto.pay_type = r.text("payType");
  dto.rate_cents = r.integer("rateCents");
  dto.working_days = r.integer("workingDays");
  dto.prorate = r.boolean("prorate");
  dto.standard_minutes = r.integer("standardMinutes");
  dto.overtime_rate_cents = r.integer("overtimeRateCents");
  dto.allowance_cents = r.integer("allowanceCents");
  dto.deduction_cents = r.integer("deductionCents");
  // Absent bonus fields take the same defaults as SalaryConfigDto: NONE, 0 and 20 target days.
  dto.bonus_type = r.opt_text("bonusType").value_or("NONE");
  dto.bonus_rate = r.opt_integer("bonusRate").value_or(0);
  dto.target_attendance_days = r.opt_integer("targetAttendanceDays").value_or(20);
  return dto;
}

Result salary_config_json(const SalaryConfigDto& dto) {
  Result out = Result::object();
  out["payType"] = dto.pay_type;
  out["rateCents"] = dto.rate_cents;
  out["workingDays"] = dto.working_days;
  out["prorate"] = dto.prorate;
  out["standardMinutes"] = dto.standard_minutes;
  out["overtimeRateCents"] = dto.overtime_rate_cents;
  out["allowanceCents"] = dto.allowance_cents;
  out["deductionCents"] = dto.deduction_cents;
  out["bonusType"] = dto.bonus_type;
  out["bonusRate"] = dto.bonus_rate;
  out["targetAttendanceDays"] = dto.target_attendance_days;
  return out;
}

shape::Shape salary_config_shape() {
  using namespace shape;
  return record("SalaryConfigDto", {{"payType", one_of({"MONTHLY", "DAILY", "HOURLY"})},
                                    {"rateCents", integer()},
                                    {"workingDays", integer()},
                                    {"prorate", boolean()},
                                    {"standardMinutes", integer()},
                                    {"overtimeRateCents", integer()},
                                    {"allowanceCents", integer()},
                                    {"deductionCents", integer()},
                                    {"bonusType", one_of({"NONE", "FLAT", "ATTENDANCE", "PERCENTAGE"})},
                                    {"bonusRate", integer()},
                                    {"targetAttendanceDays", integer()}});
}

// Unlike salary_config_shape, payType and bonusType are plain text here, and the three bonus
// fields are optional and nullable.
shape::Shape salary_config_input_shape() {
  using namespace shape;
  return record("SalaryConfigInput", {{"payType", text()},
                                      {"rateCents", integer()},
                                      {"workingDays", integer()},
                                      {"prorate", boolean()},
                                      {"standardMinutes", integer()},
                                      {"overtimeRateCents", integer()},
                                      {"allowanceCents", integer()},
                                      {"deductionCents", integer()},
                                      opt("bonusType", nullable(text())),
                                      opt("bonusRate", nullable(integer())),
                                      opt("targetAttendanceDays", nullable(integer()))});
}

}  // namespace ombrelin::payroll
