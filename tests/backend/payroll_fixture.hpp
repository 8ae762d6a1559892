#pragma once
// Small SQL fixtures for the payroll tests: scan days as the gateway writes
// them, pay runs in a given state, salary rows and audit lookups.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/gym.hpp"
#include "core/ids.hpp"
#include "core/clock.hpp"
#include "db/sql.hpp"
#include "support/test_app.hpp"

namespace payroll_fixture {

using nlohmann::json;
using testing_support::TestApp;

// One staff_attendance row: times "HH:MM:SS" on `date`.
inline std::string seed_scan(TestApp& t, const std::string& user_id, const std::string& date,
                             const std::string& first_in, const std::optional<std::string>& last_out = {}) {
  auto conn = t.db();
  const auto gym = ombrelin::current_tenant_branch(*conn);
  const auto id = ombrelin::new_id();
  const auto now = ombrelin::now_timestamp();
  std::optional<std::string> out;
  if (last_out) out = date + "T" + *last_out;
  ombrelin::db::execute(*conn,
                        "INSERT INTO staff_attendance(id, tenant_id, branch_id, user_id, work_date, first_in, "
                        "last_out, method, created_at, updated_at) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'FINGERPRINT', ?8, ?8)",
                        id, gym.tenant_id, gym.branch_id, user_id, date, date + "T" + first_in, out, now);
  return id;
}

// A pay run row in the given state, without payslips.
inline std::string seed_run(TestApp& t, const std::string& period, const std::string& status) {
  auto conn = t.db();
  const auto gym = ombrelin::current_tenant_branch(*conn);
  const auto id = ombrelin::new_id();
  ombrelin::db::execute(*conn,
                        "INSERT INTO payroll_runs(id, tenant_id, branch_id, period, status, currency, created_at, "
                        "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 'LKR', ?6, ?6)",
                        id, gym.tenant_id, gym.branch_id, period, status, ombrelin::now_timestamp());
  return id;
}

inline void set_run_status(TestApp& t, const std::string& run_id, const std::string& status) {
  auto conn = t.db();
  ombrelin::db::execute(*conn, "UPDATE payroll_runs SET status = ?1 WHERE id = ?2", status, run_id);
}

// A whole salary configuration as the pages send it.
inline json monthly_config(int64_t rate_cents) {
  return json{{"payType", "MONTHLY"},     {"rateCents", rate_cents}, {"workingDays", 26},
              {"prorate", true},          {"standardMinutes", 480},  {"overtimeRateCents", 0},
              {"allowanceCents", 0},      {"deductionCents", 0},     {"bonusType", "NONE"},
              {"bonusRate", 0},           {"targetAttendanceDays", 20}};
}

inline void set_user_name(TestApp& t, const std::string& user_id, const std::string& full_name) {
  auto conn = t.db();
  ombrelin::db::execute(*conn, "UPDATE users SET full_name = ?1 WHERE id = ?2", full_name, user_id);
}

inline int64_t count(TestApp& t, const std::string& sql) {
  auto conn = t.db();
  return ombrelin::db::scalar_integer(*conn, sql);
}

// Details of the latest audit row with this action, or none.
inline std::optional<std::string> audit_details(TestApp& t, const std::string& action) {
  auto conn = t.db();
  auto row = ombrelin::db::query_optional_row(
      *conn, "SELECT COALESCE(details, '<none>') FROM audit_log WHERE action = ?1 ORDER BY rowid DESC LIMIT 1",
      action);
  if (!row) return std::nullopt;
  return ombrelin::db::text(*row, 0);
}

inline std::string tomorrow() {
  return ombrelin::format_date(ombrelin::add_days(*ombrelin::parse_date(ombrelin::local_today()), 1));
}

}  // namespace payroll_fixture
