#include "dashboard/summary_queries.hpp"

namespace ombrelin::dashboard {

std::string prefix_upper_bound(std::string prefix) {
  // Day and month texts end in a digit, so the raised byte never overflows.
  prefix.back() = static_cast<char>(prefix.back() + 1);
  return prefix;
}

namespace {

constexpr std::string_view kActiveMembers = "SELECT COUNT(*) FROM members m WHERE m.status = 'ACTIVE'";
constexpr std::string_view kPlanEnd =
    " AND (SELECT MAX(end_date) FROM member_subscriptions s WHERE s.member_id = m.id AND s.status = 'ACTIVE')";

std::string plan_end_query(std::string_view condition) {
  return std::string(kActiveMembers) + std::string(kPlanEnd) + std::string(condition);
}

}  // namespace

MemberCounts count_members(db::Connection& conn, const std::string& today, const std::string& soon) {
  MemberCounts counts;
  counts.total = db::scalar_integer(conn, kActiveMembers);
  counts.with_plan = db::scalar_integer(conn, plan_end_query(" >= ?1"), today);
  counts.expiring_soon = db::scalar_integer(conn, plan_end_query(" BETWEEN ?1 AND ?2"), today, soon);
  counts.expired = db::scalar_integer(conn, plan_end_query(" < ?1"), today);
  return counts;
}

int64_t count_check_ins_on(db::Connection& conn, const std::string& day) {
  return db::scalar_integer(conn, "SELECT COUNT(*) FROM attendance WHERE scanned_at >= ?1 AND scanned_at < ?2", day,
                            prefix_upper_bound(day));
}

int64_t count_unknown_punches_on(db::Connection& conn, const std::string& day) {
  return db::scalar_integer(conn,
                            "SELECT COUNT(*) FROM device_events "
                            "WHERE match_status = 'UNKNOWN_USER' AND scanned_at >= ?1 AND scanned_at < ?2",
                            day, prefix_upper_bound(day));
}

PendingPayments pending_payments_due_by(db::Connection& conn, const std::string& day) {
  auto row = db::query_row(
      conn, "SELECT COALESCE(SUM(amount), 0), COUNT(*) FROM payments WHERE status = 'PENDING' AND due_date <= ?1",
      day);
  return {db::real(row, 0), db::integer(row, 1)};
}

double collected_with_prefix(db::Connection& conn, const std::string& prefix) {
  auto row = db::query_row(
      conn, "SELECT COALESCE(SUM(amount), 0) FROM payments WHERE status = 'PAID' AND paid_at >= ?1 AND paid_at < ?2",
      prefix, prefix_upper_bound(prefix));
  return db::real(row, 0);
}

std::map<std::string, int64_t> check_ins_per_day(db::Connection& conn, const std::string& first_day,
                                                 const std::string& last_day) {
  auto s = db::statement(conn,
                         "SELECT substr(scanned_at, 1, 10) AS d, COUNT(*) FROM attendance "
                         "WHERE scanned_at >= ?1 AND scanned_at < ?2 GROUP BY d",
                         first_day, prefix_upper_bound(last_day));
  std::map<std::string, int64_t> counts;
  while (s.executeStep()) {
    auto day = db::opt_text(s, 0);
    if (day) counts[*day] = db::integer(s, 1);
  }
  return counts;
}

}  // namespace ombrelin::dashboard
