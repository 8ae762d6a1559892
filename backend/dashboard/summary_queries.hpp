#pragma once
// The queries behind the dashboard summary, one function per figure. Each
// runs on a connection the caller holds locked. Day filters are written as
// ranges on the scan-time column so its index serves them.

#include <cstdint>
#include <map>
#include <string>

#include "db/sql.hpp"

namespace ombrelin::dashboard {

// The smallest text above every text that begins with `prefix`: its last
// byte raised by one. With it, "substr(col, 1, n) = prefix" becomes the
// indexable range "col >= prefix AND col < upper".
std::string prefix_upper_bound(std::string prefix);

struct MemberCounts {
  int64_t total = 0;
  int64_t with_plan = 0;
  int64_t expiring_soon = 0;
  int64_t expired = 0;
};
MemberCounts count_members(db::Connection& conn, const std::string& today, const std::string& soon);

int64_t count_check_ins_on(db::Connection& conn, const std::string& day);
int64_t count_unknown_punches_on(db::Connection& conn, const std::string& day);

struct PendingPayments {
  double amount = 0;
  int64_t count = 0;
};
PendingPayments pending_payments_due_by(db::Connection& conn, const std::string& day);
// Paid amounts whose paid_at begins with `prefix` (a day or a month).
double collected_with_prefix(db::Connection& conn, const std::string& prefix);

// Check-ins per day from `first_day` to `last_day`, both included.
std::map<std::string, int64_t> check_ins_per_day(db::Connection& conn, const std::string& first_day,
                                                 const std::string& last_day);

}  // namespace ombrelin::dashboard
