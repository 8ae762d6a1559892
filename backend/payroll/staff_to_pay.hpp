#pragma once
// Who is paid for a month, with their day minutes and validated salary, and
// the storing of one computed payslip.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql.hpp"
#include "payroll/payslip_math.hpp"
#include "payroll/salary_config.hpp"

namespace ombrelin::payroll {

struct StaffPayInput {
  std::string user_id;
  std::string full_name;
  std::string role;
  std::vector<int64_t> minutes_by_day;  // one entry per recorded day, in date order
  SalaryConfig config;
};

// Staff with a salary configuration, by full name: active ones always,
// others only with a recorded day in the month. A stored configuration that
// no longer passes its checks stops the whole load with that check's message.
std::vector<StaffPayInput> load_staff_to_pay(db::Connection& conn, std::string_view period);

// Inserts one payslips row under a new id: a snapshot of the person, the pay
// type and rate used, and the amounts.
void insert_payslip(db::Connection& conn, std::string_view run_id, const StaffPayInput& staff,
                    const PayslipAmounts& amounts, const std::optional<std::string>& notes);

}  // namespace ombrelin::payroll
