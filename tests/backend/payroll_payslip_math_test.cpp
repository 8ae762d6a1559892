// The payslip arithmetic: worked values, rounding, the 128-bit percentage
// step and the checked sums.

#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>
#include <limits>
#include <vector>

#include "core/error.hpp"
#include "payroll/checked_cents.hpp"
#include "payroll/payslip_math.hpp"

using namespace ombrelin;
using namespace ombrelin::payroll;

namespace {

// A MONTHLY salary with a 480-minute standard day and a 20-day attendance target. The remaining
// fields keep whatever SalaryConfig itself sets.
SalaryConfig monthly(int64_t rate, bool prorate = true, int64_t working_days = 26) {
  SalaryConfig c;
  c.pay_type = PayType::Monthly;
  c.rate_cents = rate;
  c.working_days = working_days;
  c.prorate = prorate;
  c.standard_minutes = 480;
  c.target_attendance_days = 20;
  return c;
}

// Adds a rule bonus of the given type and rate. The target defaults back to 20 days.
SalaryConfig with_bonus(SalaryConfig c, BonusType type, int64_t rate, int64_t target = 20) {
  c.bonus_type = type;
  c.bonus_rate = rate;
  c.target_attendance_days = target;
  return c;
}

// Built on monthly, so proration and the 26 working days stay set under the other pay type.
SalaryConfig paid_by(PayType type, int64_t rate) {
  SalaryConfig c = monthly(rate);
  c.pay_type = type;
  return c;
}

// count days of equal length, 480 minutes each unless given.
std::vector<int64_t> days(std::size_t count, int64_t minutes = 480) { return std::vector<int64_t>(count, minutes); }

// Maps the names used in Case::expected onto PayslipAmounts. An unknown name records a failure and
// returns -1, so a misspelt expectation cannot pass unnoticed.
int64_t field(const PayslipAmounts& a, std::string_view name) {
  if (name == "days") return a.days_worked;
  if (name == "minutes") return a.minutes_worked;
  if (name == "overtimeMinutes") return a.overtime_minutes;
  if (name == "base") return a.base_cents;
  if (name == "overtime") return a.overtime_cents;
  if (name == "allowance") return a.allowance_cents;
  if (name == "ruleBonus") return a.rule_bonus_cents;
  if (name == "bonus") return a.bonus_cents;
  if (name == "fixedDeduction") return a.fixed_deduction_cents;
  if (name == "manualDeduction") return a.manual_deduction_cents;
  if (name == "deduction") return a.deduction_cents;
  if (name == "gross") return a.gross_cents;
  if (name == "net") return a.net_cents;
  ADD_FAILURE() << "no field " << name;
  return -1;
}

// One compute_payslip call, its inputs in argument order. Only the fields listed in expected are
// checked.
struct Case {
  const char* name;
  SalaryConfig config;
  std::vector<int64_t> minutes;
  // The month multiplier in hundredths, 100 meaning x1.00.
  int64_t multiplier = 100;
  bool bonuses = true;
  int64_t manual_bonus = 0;
  int64_t manual_deduction = 0;
  std::vector<std::pair<std::string_view, int64_t>> expected;
};

// A zero day rate leaves only overtime pay, at 900 cents per hour beyond standard minutes in a
// day.
SalaryConfig overtime_config(int64_t standard) {
  SalaryConfig c = paid_by(PayType::Daily, 0);
  c.standard_minutes = standard;
  c.overtime_rate_cents = 900;
  return c;
}

// A gross of 100,000 plus a 5,000 allowance faces a fixed 90,000 deduction, so a manual deduction
// can push total deductions past gross.
SalaryConfig deductions_over_gross() {
  SalaryConfig c = monthly(100'000, false);
  c.allowance_cents = 5'000;
  c.deduction_cents = 90'000;
  return c;
}

}  // namespace

TEST(PayslipMath, WorkedValuesMatchTheFormulas) {
  // Worked values: 5,000,000 x 20/26 = 3,846,153.85 rounds to 3,846,154, and 3 x 1/2 = 1.5 rounds
  // up to 2. Hourly 1,250 x 1,000/60 = 20,833.3 gives 20,833. Overtime is 60 + 0 + 0 + 120 = 180
  // minutes, paid 3 h x 900 = 2,700. Flat 12,345 x 0.99 = 12,221.55 gives 12,222, and target 0
  // pays 50,000 x 1.50 = 75,000.
  const Case cases[] = {
      {"20 of 26 days prorated", monthly(5'000'000), days(20), 100, true, 0, 0,
       {{"days", 20}, {"base", 3'846'154}, {"gross", 3'846'154}, {"net", 3'846'154}}},
      {"more days than working days pay the full month", monthly(5'000'000), days(30), 100, true, 0, 0,
       {{"base", 5'000'000}}},
      {"no proration and no day", monthly(5'000'000, false), {}, 100, true, 0, 0, {{"days", 0}, {"base", 5'000'000}}},
      {"one working day: any day pays the month", monthly(777, true, 1), days(3), 100, true, 0, 0, {{"base", 777}}},
      {"working days below 1 count as 1", monthly(777, true, 0), days(2), 100, true, 0, 0, {{"base", 777}}},
      {"halves round up", monthly(3, true, 2), days(1), 100, true, 0, 0, {{"base", 2}}},
      {"hourly", paid_by(PayType::Hourly, 1'250), {1'000}, 100, true, 0, 0, {{"minutes", 1'000}, {"base", 20'833}}},
      {"hourly ignores a 0-minute day", paid_by(PayType::Hourly, 6'000), {0, 30}, 100, true, 0, 0,
       {{"days", 2}, {"minutes", 30}, {"base", 3'000}}},
      {"daily pays 0-minute days", paid_by(PayType::Daily, 10'000), {0, 480}, 100, true, 0, 0,
       {{"days", 2}, {"base", 20'000}}},
      {"overtime", overtime_config(480), {540, 480, 0, 600}, 100, true, 0, 0,
       {{"days", 4}, {"minutes", 1'620}, {"overtimeMinutes", 180}, {"overtime", 2'700}}},
      {"standard day 0 turns overtime off", overtime_config(0), {540, 480, 0, 600}, 100, true, 0, 0,
       {{"overtimeMinutes", 0}, {"overtime", 0}}},
      {"attendance 19 of 20", with_bonus(monthly(0), BonusType::Attendance, 50'000), days(19), 100, true, 0, 0,
       {{"ruleBonus", 0}}},
      {"attendance 20 of 20", with_bonus(monthly(0), BonusType::Attendance, 50'000), days(20), 100, true, 0, 0,
       {{"ruleBonus", 50'000}}},
      {"attendance 0-minute days count", with_bonus(monthly(0), BonusType::Attendance, 50'000), days(20, 0), 100,
       true, 0, 0, {{"ruleBonus", 50'000}}},
      {"attendance target 0", with_bonus(monthly(0), BonusType::Attendance, 50'000, 0), {}, 150, true, 0, 0,
       {{"ruleBonus", 75'000}}},
      {"flat x1.00", with_bonus(monthly(0), BonusType::Flat, 12'345), {}, 100, true, 0, 0, {{"ruleBonus", 12'345}}},
      {"flat x0.99", with_bonus(monthly(0), BonusType::Flat, 12'345), {}, 99, true, 0, 0, {{"ruleBonus", 12'222}}},
      {"flat x0", with_bonus(monthly(0), BonusType::Flat, 12'345), {}, 0, true, 0, 0, {{"ruleBonus", 0}}},
      {"flat with bonuses off", with_bonus(monthly(0), BonusType::Flat, 12'345), {}, 1'000, false, 0, 0,
       {{"ruleBonus", 0}}},
      {"none", with_bonus(monthly(0), BonusType::None, 12'345), {}, 1'000, true, 0, 0, {{"ruleBonus", 0}}},
      {"percentage of the base only",
       [] {
         // The allowance enters gross but not the percentage: 3,846,154 x 550 x 150 / 1,000,000 =
         // 317,307.7, which rounds to 317,308. Gross is then 3,846,154 + 317,308 + 10,000 =
         // 4,173,462.
         auto c = with_bonus(monthly(5'000'000), BonusType::Percentage, 550);
         c.allowance_cents = 10'000;
         return c;
       }(),
       days(20), 150, true, 0, 0,
       {{"base", 3'846'154}, {"ruleBonus", 317'308}, {"allowance", 10'000}, {"gross", 4'173'462}}},
      {"deductions above gross", deductions_over_gross(), {}, 100, true, 1'000, 20'000,
       {{"gross", 106'000}, {"fixedDeduction", 90'000}, {"manualDeduction", 20'000}, {"deduction", 110'000},
        {"net", 0}}},
      {"negative manual amounts count as 0", monthly(100, false), {}, 100, true, -500, -7, {{"bonus", 0},
       {"manualDeduction", 0}, {"net", 100}}},
      {"manual bonus and deduction", monthly(100'000, false), {}, 100, true, 500, 2'000,
       {{"bonus", 500}, {"gross", 100'500}, {"deduction", 2'000}, {"net", 98'500}}},
  };
  // In "deductions above gross", gross is 100,000 + 5,000 + 1,000 = 106,000 against 90,000 +
  // 20,000 = 110,000 of deductions. Net stops at 0 rather than going negative.
  for (const auto& c : cases) {
    const auto amounts =
        compute_payslip(c.config, c.minutes, c.multiplier, c.bonuses, c.manual_bonus, c.manual_deduction);
    // A failure names both the case and the field.
    for (const auto& [name, value] : c.expected) EXPECT_EQ(field(amounts, name), value) << c.name << ": " << name;
  }
}

TEST(PayslipMath, LargestPercentageBonusMatchesAnIndependentWideComputation) {
  using boost::multiprecision::int128_t;
  struct Big {
    int64_t rate, multiplier, bonus_rate;
  };
  // 10^11 x 1,000 x 100,000 = 10^19 exceeds int64's largest value of about 9.22 x 10^18. The
  // reference therefore needs a wider type than the result.
  const Big cases[] = {
      {100'000'000'000, 1'000, 100'000},  // every limit at once: the product is 10^19
      {99'999'999'999, 999, 99'999},
      {100'000'000'000, 1'000, 99'999},
      {73'856'093'177, 733, 54'321},
  };
  for (const auto& c : cases) {
    const auto config = with_bonus(monthly(c.rate, false), BonusType::Percentage, c.bonus_rate);
    // The reference formula with half-up rounding, computed in boost's 128-bit integer: (rate x
    // multiplier x bonus rate + 500,000) / 1,000,000.
    const int128_t expected = (int128_t(c.rate) * c.multiplier * c.bonus_rate + 500'000) / 1'000'000;
    const auto amounts = compute_payslip(config, {}, c.multiplier, true, 0, 0);
    EXPECT_EQ(int128_t(amounts.rule_bonus_cents), expected) << c.rate << " " << c.multiplier << " " << c.bonus_rate;
  }
  // For the top case that gives (10^19 + 500,000) / 10^6 = 10^13 cents. Gross adds the unprorated
  // 10^11 base, giving 10,100,000,000,000.
  const auto top = compute_payslip(with_bonus(monthly(100'000'000'000, false), BonusType::Percentage, 100'000), {},
                                   1'000, true, 0, 0);
  EXPECT_EQ(top.rule_bonus_cents, 10'000'000'000'000);
  EXPECT_EQ(top.gross_cents, 10'100'000'000'000);
}

TEST(PayslipMath, SumsThatLeaveSixtyFourBitsFailWithAMessage) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Returns the AppError display text, or "no failure" if the call returns normally. Any other
  // exception escapes and fails the test.
  auto message_of = [](auto&& work) -> std::string {
    try {
      work();
    } catch (const AppError& e) {
      return e.display();
    }
    return "no failure";
  };
  const std::string too_large(cents::kTooLarge);
  // Stored components of a restored database can hold any value.
  EXPECT_EQ(message_of([&] { payslip_totals(kMax - 10, 0, 0, 0, 11, 0, 0); }), too_large);
  EXPECT_EQ(message_of([&] { payslip_totals(0, 0, 0, 0, 0, kMax, 1); }), too_large);
  EXPECT_EQ(message_of([&] { payslip_totals(std::numeric_limits<int64_t>::min(), 0, 0, 0, 0, 1, 0); }), too_large);
  // A manual bonus of INT64_MAX on top of a 1,000 base cannot fit in the gross.
  EXPECT_EQ(message_of([&] { compute_payslip(monthly(1'000, false), {}, 100, true, kMax, 0); }), too_large);
  // A month of absurd day records cannot wrap the day-rate product.
  const std::vector<int64_t> absurd_days = {kMax / 2, kMax / 2};
  EXPECT_EQ(message_of([&] { compute_payslip(paid_by(PayType::Hourly, 100'000'000'000), absurd_days, 100, true, 0, 0); }),
            too_large);
  // The bound itself is allowed: kMax - 11 + 11 = kMax gross, and a kMax deduction leaves net 0.
  const auto ok = payslip_totals(kMax - 11, 0, 0, 0, 11, kMax, 0);
  EXPECT_EQ(ok.gross_cents, kMax);
  EXPECT_EQ(ok.net_cents, 0);
}
