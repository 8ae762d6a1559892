#pragma once
// Reading pay runs and keeping their totals: the shapes the pay-run screens
// receive and the helpers the pay-run commands share.

#include <string>
#include <string_view>

#include "state/command.hpp"
#include "db/sql.hpp"

namespace ombrelin::payroll {

// The run's status, or "Pay run not found.".
std::string pay_run_status(db::Connection& conn, std::string_view run_id);

// Sets the run's total to the sum of its payslips' net pay, in one statement.
void refresh_run_total(db::Connection& conn, std::string_view run_id);

// Every run, newest month first and, within a month, newest first.
Result list_pay_run_summaries(db::Connection& conn);

// The run, its payslips by staff name and its month's rules; "Pay run not
// found." for an unknown id.
Result load_pay_run_view(db::Connection& conn, std::string_view run_id);
shape::Shape pay_run_summary_shape();
shape::Shape pay_run_view_shape();

}  // namespace ombrelin::payroll
