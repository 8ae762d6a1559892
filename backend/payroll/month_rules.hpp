#pragma once
// A month's bonus switch and multiplier, and the lock that freezes a month's
// inputs once its pay run is approved.

#include <cstdint>
#include <string_view>

#include "state/command.hpp"
#include "db/sql.hpp"

namespace ombrelin::payroll {

// The multiplier in hundredths: from x 0.00 to x 10.00.
inline constexpr int64_t kMaxBonusMultiplier = 1000;

struct MonthRules {
  bool enable_bonuses = true;
  int64_t bonus_multiplier = 100;  // hundredths: 150 = x 1.50
};

// The saved rules, or on and x 1.00 for a month never saved.
MonthRules load_month_rules(db::Connection& conn, std::string_view period);
bool month_rules_saved(db::Connection& conn, std::string_view period);
Result month_rules_json(std::string_view period, const MonthRules& rules, bool saved);
shape::Shape month_rules_shape();

// Refuses while the month's live pay run is approved or paid.
void ensure_month_open(db::Connection& conn, std::string_view period);

}  // namespace ombrelin::payroll
