#include "dashboard/summary_queries.hpp"

#include <unordered_map>

namespace ombrelin::dashboard {

std::string prefix_upper_bound(std::string prefix) {
  // Day and month texts end in a digit, so the raised byte never overflows.
  prefix.back() = static_cast<char>(prefix.back() + 1);
  return prefix;
}

MemberCounts count_members(db::Connection& conn, const std::string& today, const std::string& soon) {
  // Two plain passes, over the ACTIVE plans and over the active members,
  // joined in memory: looking up each member's plans through the index
  // costs more at twenty thousand members, and SQLite's GROUP BY would sort
  // every plan. Texts compare byte by byte, as in SQL.
  std::unordered_map<std::string, std::string> plan_end;
  {
    auto plans = db::statement(conn, "SELECT member_id, end_date FROM member_subscriptions WHERE status = 'ACTIVE'");
    while (plans.executeStep()) {
      std::string end = db::text(plans, 1);
      auto [it, added] = plan_end.try_emplace(db::text(plans, 0), end);
      if (!added && end > it->second) it->second = std::move(end);
    }
  }
  MemberCounts counts;
  auto members = db::statement(conn, "SELECT id FROM members WHERE status = 'ACTIVE'");
  while (members.executeStep()) {
    ++counts.total;
    auto it = plan_end.find(db::text(members, 0));
    if (it == plan_end.end()) continue;
    const std::string& end = it->second;
    if (end >= today) ++counts.with_plan;
    if (end >= today && end <= soon) ++counts.expiring_soon;
    if (end < today) ++counts.expired;
  }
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
