#pragma once
// The payslip arithmetic: whole cents and whole minutes, integer division
// rounding halves up, and a 128-bit step for the percentage bonus. No
// floating point anywhere.

#include <cstdint>
#include <span>

#include "payroll/month_rules.hpp"
#include "payroll/salary_config.hpp"

namespace ombrelin::payroll {

// The most a payslip can hold within the salary limits: a month of 31 whole
// days paid by the minute, as much again in overtime, a 1000% bonus of that
// at x 10.00, and the largest allowance, manual bonus and deductions.
inline constexpr int64_t kMaxMonthDays = 31;
inline constexpr int64_t kMaxMonthMinutes = kMaxMonthDays * 24 * 60;
inline constexpr int64_t kMaxBasePayCents = kMaxMonthMinutes / 60 * kMaxAmountCents;
inline constexpr int64_t kMaxRuleBonusCents = kMaxBasePayCents / 1'000'000 * kMaxBonusMultiplier * kMaxPercentageBonus;
inline constexpr int64_t kMaxGrossCents = 2 * kMaxBasePayCents + kMaxRuleBonusCents + 2 * kMaxAmountCents;
inline constexpr int64_t kMaxDeductionCents = 2 * kMaxAmountCents;
static_assert(kMaxRuleBonusCents >= kMaxBonusMultiplier * kMaxAmountCents / 100, "a flat bonus stays within it");

// Field names are the payslips columns they fill, in the table's order.
struct PayslipAmounts {
  int64_t days_worked = 0;
  int64_t minutes_worked = 0;
  int64_t overtime_minutes = 0;
  int64_t base_cents = 0;
  int64_t overtime_cents = 0;
  int64_t allowance_cents = 0;
  int64_t rule_bonus_cents = 0;
  int64_t bonus_cents = 0;
  int64_t fixed_deduction_cents = 0;
  int64_t manual_deduction_cents = 0;
  int64_t deduction_cents = 0;
  int64_t gross_cents = 0;
  int64_t net_cents = 0;
};

struct PayslipTotals {
  int64_t deduction_cents = 0;
  int64_t gross_cents = 0;
  int64_t net_cents = 0;  // never below 0
};

// Gross, deductions and net from a payslip's components; the manual
// adjustment uses it on stored components too.
PayslipTotals payslip_totals(int64_t base_cents, int64_t overtime_cents, int64_t allowance_cents,
                             int64_t rule_bonus_cents, int64_t bonus_cents, int64_t fixed_deduction_cents,
                             int64_t manual_deduction_cents);

// One payslip from the configuration, the minutes of each recorded day in
// date order, the month's rules (multiplier in hundredths) and the manual
// amounts (below 1 taken as 0). Fails only when an amount would not fit in
// 64 bits.
PayslipAmounts compute_payslip(const SalaryConfig& config, std::span<const int64_t> minutes_by_day,
                               int64_t bonus_multiplier, bool bonuses_enabled, int64_t manual_bonus_cents,
                               int64_t manual_deduction_cents);

}  // namespace ombrelin::payroll
