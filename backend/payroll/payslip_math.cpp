/*
 * Turns one staff member's salary configuration and recorded day minutes into a payslip's amounts
 * in whole cents. compute_payslip totals worked and overtime minutes, base_pay chooses the base by
 * pay type, and rule_bonus adds the configured bonus. payslip_totals then forms deductions, gross
 * and net, and callers can also use it on its own. Each sum and product goes through the cents
 * helpers, and the percentage bonus is formed in 128 bits, with any overflow passed to
 * cents::too_large.
 */
#include "payroll/payslip_math.hpp"

#include <algorithm>
#include <limits>

#include "payroll/checked_cents.hpp"

namespace ombrelin::payroll {
namespace {

using Wide = __int128;

Wide wide_mul(Wide a, Wide b) {
  Wide out = 0;
  if (__builtin_mul_overflow(a, b, &out)) cents::too_large();
  return out;
}

// base x multiplier (hundredths) x rate (hundredths of a percent): up to
// about 10^22 within the salary limits, so the product is formed in 128 bits.
int64_t percentage_of(int64_t base_cents, int64_t multiplier, int64_t rate) {
  // The divisor removes the hundredths of the multiplier and the hundredths of a percent. For
  // example, base 200000 with multiplier 150 and rate 1000 gives 30,000,000,000; adding 500000 and
  // dividing by 1,000,000 gives 30000 cents, which is 10% of 2000.00 at x 1.50. Adding half the
  // divisor first rounds halves up when the product is not negative.
  constexpr Wide kDivisor = 1'000'000;
  Wide product = wide_mul(wide_mul(base_cents, multiplier), rate);
  Wide sum = 0;
  if (__builtin_add_overflow(product, kDivisor / 2, &sum)) cents::too_large();
  const Wide quotient = sum / kDivisor;
  if (quotient > std::numeric_limits<int64_t>::max() || quotient < std::numeric_limits<int64_t>::min()) {
    cents::too_large();
  }
  return static_cast<int64_t>(quotient);
}

int64_t base_pay(const SalaryConfig& config, int64_t days, int64_t minutes_worked) {
  switch (config.pay_type) {
    case PayType::Monthly: {
      if (!config.prorate) return config.rate_cents;
      // Prorated monthly pay is rate x days / working days, with days capped at the working days.
      // 300000 at 11 of 22 days gives 150000, and 25 days give the full 300000. The floor of 1
      // keeps the divisor from being zero.
      const int64_t working_days = std::max<int64_t>(config.working_days, 1);
      // Days beyond the working days never raise pay above the full salary.
      return cents::rounded_div(cents::mul(std::min(days, working_days), config.rate_cents), working_days);
    }
    case PayType::Daily: return cents::mul(days, config.rate_cents);
    // Pay is by the minute at the hourly rate: 4830 minutes at 1500 gives 7245000 / 60 = 120750
    // cents.
    case PayType::Hourly: return cents::rounded_div(cents::mul(minutes_worked, config.rate_cents), 60);
  }
  return 0;
}

int64_t rule_bonus(const SalaryConfig& config, int64_t days, int64_t base_cents, int64_t multiplier) {
  switch (config.bonus_type) {
    case BonusType::None: return 0;
    case BonusType::Attendance:
      // The attendance bonus is all or nothing: below the target days it is 0, and otherwise it
      // scales by the multiplier in hundredths, so 5000 at 120 gives 6000.
      if (days < config.target_attendance_days) return 0;
      return cents::rounded_div(cents::mul(multiplier, config.bonus_rate), 100);
    case BonusType::Flat: return cents::rounded_div(cents::mul(multiplier, config.bonus_rate), 100);
    case BonusType::Percentage: return percentage_of(base_cents, multiplier, config.bonus_rate);
  }
  return 0;
}

}  // namespace

// Deductions are the fixed plus the manual amount, and gross is the sum of the five earnings. Net
// is gross less deductions but never below 0, so 250000 gross with 300000 deductions pays 0.
PayslipTotals payslip_totals(int64_t base_cents, int64_t overtime_cents, int64_t allowance_cents,
                             int64_t rule_bonus_cents, int64_t bonus_cents, int64_t fixed_deduction_cents,
                             int64_t manual_deduction_cents) {
  PayslipTotals totals;
  totals.deduction_cents = cents::add(fixed_deduction_cents, manual_deduction_cents);
  totals.gross_cents = cents::add(
      cents::add(cents::add(cents::add(base_cents, overtime_cents), allowance_cents), rule_bonus_cents), bonus_cents);
  // Deductions beyond gross pay are not carried anywhere.
  totals.net_cents = std::max<int64_t>(cents::sub(totals.gross_cents, totals.deduction_cents), 0);
  return totals;
}

PayslipAmounts compute_payslip(const SalaryConfig& config, std::span<const int64_t> minutes_by_day,
                               int64_t bonus_multiplier, bool bonuses_enabled, int64_t manual_bonus_cents,
                               int64_t manual_deduction_cents) {
  PayslipAmounts out;
  // 0-minute days (no check-out) still count as days.
  out.days_worked = static_cast<int64_t>(minutes_by_day.size());
  for (int64_t minutes : minutes_by_day) {
    if (minutes > 0) out.minutes_worked = cents::add(out.minutes_worked, minutes);
    // Overtime is counted per day and only when a standard day is set. A 570-minute day against
    // 480 adds 90 minutes, while a standard of 0 gives no overtime.
    if (config.standard_minutes > 0 && minutes > config.standard_minutes) {
      out.overtime_minutes = cents::add(out.overtime_minutes, cents::sub(minutes, config.standard_minutes));
    }
  }
  out.base_cents = base_pay(config, out.days_worked, out.minutes_worked);
  out.overtime_cents = cents::rounded_div(cents::mul(out.overtime_minutes, config.overtime_rate_cents), 60);
  out.allowance_cents = config.allowance_cents;
  out.rule_bonus_cents = bonuses_enabled ? rule_bonus(config, out.days_worked, out.base_cents, bonus_multiplier) : 0;
  // Manual amounts below 1 cent count as 0, so a negative entry changes nothing.
  out.bonus_cents = manual_bonus_cents < 1 ? 0 : manual_bonus_cents;
  out.fixed_deduction_cents = config.deduction_cents;
  out.manual_deduction_cents = manual_deduction_cents < 1 ? 0 : manual_deduction_cents;
  const PayslipTotals totals =
      payslip_totals(out.base_cents, out.overtime_cents, out.allowance_cents, out.rule_bonus_cents, out.bonus_cents,
                     out.fixed_deduction_cents, out.manual_deduction_cents);
  out.deduction_cents = totals.deduction_cents;
  out.gross_cents = totals.gross_cents;
  out.net_cents = totals.net_cents;
  return out;
}

}  // namespace ombrelin::payroll
