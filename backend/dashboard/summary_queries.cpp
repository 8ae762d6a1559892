#include "dashboard/summary_queries.hpp"

namespace ombrelin::dashboard {

std::string prefix_upper_bound(std::string prefix) {
  // Day and month texts end in a digit, so the raised byte never overflows.
  prefix.back() = static_cast<char>(prefix.back() + 1);
  return prefix;
}

MemberCounts count_members(db::Connection& conn, const std::string& today, const std::string& soon) {
  // One pass over the active members, each one's plan end looked up once;
  // MATERIALIZED keeps SQLite from copying the lookup into every count.
  auto row = db::query_row(
      conn,
      "WITH plan AS MATERIALIZED (SELECT (SELECT MAX(s.end_date) FROM member_subscriptions s "
      "WHERE s.member_id = m.id AND s.status = 'ACTIVE') AS plan_end FROM members m WHERE m.status = 'ACTIVE') "
      "SELECT COUNT(*), COUNT(*) FILTER (WHERE plan_end >= ?1), "
      "COUNT(*) FILTER (WHERE plan_end BETWEEN ?1 AND ?2), COUNT(*) FILTER (WHERE plan_end < ?1) FROM plan",
      today, soon);
  return {db::integer(row, 0), db::integer(row, 1), db::integer(row, 2), db::integer(row, 3)};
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
      conn, "SELECT COALESCE(SUM(amount), 0), COUNT(*) FROM payments WHERE status = 'PENDING' AND due_date <= ?1", day);
  return {db::real(row, 0), db::integer(row, 1)};
}

double collected_with_prefix(db::Connection& conn, const std::string& prefix) {
  // The unary + keeps SQLite on the paid_at range: without statistics it
  // would walk every paid payment of the gym through the status index.
  auto row = db::query_row(
      conn, "SELECT COALESCE(SUM(amount), 0) FROM payments WHERE +status = 'PAID' AND paid_at >= ?1 AND paid_at < ?2",
      prefix, prefix_upper_bound(prefix));
  return db::real(row, 0);
}

std::map<std::string, int64_t> check_ins_per_day(db::Connection& conn, const std::string& first_day,
                                                 const std::string& last_day) {
  // One indexed range count per day: grouping the whole span by day would
  // sort every check-in of the month. The upper bound is prefix_upper_bound
  // of the day.
  auto s =
      db::statement(conn,
                    "WITH RECURSIVE day(d) AS (SELECT ?1 UNION ALL SELECT date(d, '+1 day') FROM day WHERE d < ?2) "
                    "SELECT d, (SELECT COUNT(*) FROM attendance WHERE scanned_at >= d "
                    "AND scanned_at < substr(d, 1, 9) || char(unicode(substr(d, 10, 1)) + 1)) FROM day",
                    first_day, last_day);
  std::map<std::string, int64_t> counts;
  while (s.executeStep()) {
    const int64_t count = db::integer(s, 1);
    if (count > 0) counts[db::text(s, 0)] = count;
  }
  return counts;
}

}  // namespace ombrelin::dashboard
