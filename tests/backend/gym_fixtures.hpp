#pragma once
// Small fixtures for member, payment and receipt tests: members go through
// save_member, packages (whose commands live elsewhere) are written as SQL.

#include <string>

#include "db/dates.hpp"
#include "db/helpers.hpp"
#include "support/test_app.hpp"

namespace gym_fixtures {

inline std::string add_member(testing_support::TestApp& t, const std::string& name,
                              const nlohmann::json& extra = nlohmann::json::object()) {
  nlohmann::json input = extra;
  input["fullName"] = name;
  return t.ok("save_member", {{"input", input}}).get<std::string>();
}

inline std::string add_package(testing_support::TestApp& t, const std::string& name, double price,
                               int64_t duration_value, const std::string& duration_unit, bool active = true) {
  auto conn = t.db();
  const auto id = ombrelin::new_id();
  const auto now = ombrelin::now_timestamp();
  ombrelin::db::execute(*conn,
                        "INSERT INTO membership_packages(id, tenant_id, branch_id, name, price, currency, "
                        "duration_value, duration_unit, is_active, created_at, updated_at) "
                        "SELECT ?1, t.id, b.id, ?2, ?3, t.currency, ?4, ?5, ?6, ?7, ?7 FROM tenant t JOIN branch b",
                        id, name, price, duration_value, duration_unit, active, now);
  return id;
}

// A plan written straight into the table, for dates a sale cannot make.
inline std::string add_plan(testing_support::TestApp& t, const std::string& member_id, const std::string& name,
                            const std::string& start, const std::string& end, const std::string& status = "ACTIVE") {
  auto conn = t.db();
  const auto id = ombrelin::new_id();
  const auto now = ombrelin::now_timestamp();
  ombrelin::db::execute(*conn,
                        "INSERT INTO member_subscriptions(id, tenant_id, branch_id, member_id, package_name, price, "
                        "currency, start_date, end_date, status, created_at, updated_at) "
                        "SELECT ?1, t.id, b.id, ?2, ?3, 1000, 'LKR', ?4, ?5, ?6, ?7, ?7 FROM tenant t JOIN branch b",
                        id, member_id, name, start, end, status, now);
  return id;
}

inline std::string charge(testing_support::TestApp& t, const std::string& member_id, double amount, bool pay_now,
                          const std::string& description = "Registration") {
  return t
      .ok("add_charge", {{"input", {{"memberId", member_id}, {"description", description}, {"amount", amount},
                                     {"payNow", pay_now}}}})
      .get<std::string>();
}

inline std::string days_from_today(int days) {
  return ombrelin::format_date(ombrelin::add_days(ombrelin::today_date(), days));
}

}  // namespace gym_fixtures
