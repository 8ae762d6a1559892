#pragma once
// Small fixtures for member, payment and receipt tests: members and packages
// go through their commands; SQL only for rows the commands cannot make.

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "db/sql.hpp"
#include "core/ids.hpp"
#include "core/clock.hpp"
#include "support/process.hpp"
#include "support/test_app.hpp"

namespace gym_fixtures {

inline std::string add_member(testing_support::TestApp& t, const std::string& name,
                              const nlohmann::json& extra = nlohmann::json::object()) {
  nlohmann::json input = extra;
  input["fullName"] = name;
  return t.ok("save_member", {{"input", input}}).get<std::string>();
}

// A package made through save_package (retired afterwards when asked); the
// signed-in user must be an owner or manager.
inline std::string add_package(testing_support::TestApp& t, const std::string& name, double price,
                               int64_t duration_value, const std::string& duration_unit, bool active = true) {
  nlohmann::json input = {{"name", name}, {"price", price}, {"durationValue", duration_value},
                          {"durationUnit", duration_unit}};
  const auto id = t.ok("save_package", {{"input", input}}).get<std::string>();
  if (!active) {
    input["id"] = id;
    input["isActive"] = false;
    t.ok("save_package", {{"input", input}});
  }
  return id;
}

// A package written straight into the table, for terms the package rules
// would refuse.
inline std::string add_raw_package(testing_support::TestApp& t, const std::string& name, int64_t duration_value,
                                   const std::string& duration_unit) {
  auto conn = t.db();
  const auto id = ombrelin::new_id();
  const auto now = ombrelin::now_timestamp();
  ombrelin::db::execute(*conn,
                        "INSERT INTO membership_packages(id, tenant_id, branch_id, name, price, currency, "
                        "duration_value, duration_unit, is_active, created_at, updated_at) "
                        "SELECT ?1, t.id, b.id, ?2, 1, t.currency, ?3, ?4, 1, ?5, ?5 FROM tenant t JOIN branch b",
                        id, name, duration_value, duration_unit, now);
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

// A check-in written straight into the table (the check-in commands live
// elsewhere).
inline std::string add_visit(testing_support::TestApp& t, const std::string& member_id, const std::string& scanned_at,
                             const std::optional<std::string>& device_serial = std::nullopt,
                             const std::string& method = "MANUAL", const std::string& access = "OK") {
  auto conn = t.db();
  const auto id = ombrelin::new_id();
  ombrelin::db::execute(*conn,
                        "INSERT INTO attendance(id, tenant_id, branch_id, member_id, scanned_at, method, device_serial, "
                        "access_status, created_at) SELECT ?1, t.id, b.id, ?2, ?3, ?4, ?5, ?6, ?7 "
                        "FROM tenant t JOIN branch b",
                        id, member_id, scanned_at, method, device_serial, access, ombrelin::now_timestamp());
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

// Headless-driver request lines for a gym set up through first-run setup,
// with one monthly package, and for signing its owner in again.
inline std::string driver_request(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object()) {
  return nlohmann::json{{"cmd", cmd}, {"args", args}}.dump();
}
inline std::string driver_setup() {
  return driver_request(
      "complete_setup",
      {{"input",
        {{"gymName", "Iron Temple"}, {"ownerName", "Olu Owner"}, {"ownerEmail", "owner@example.com"},
         {"phone", "+94771234567"}, {"currency", "LKR"}, {"branchName", "Main"}, {"timezone", "Asia/Colombo"},
         {"ownerPassword", "Secret-pass-123"}, {"gatewayPort", 38111},
         {"packages", {{{"name", "Monthly"}, {"price", 5000}, {"durationValue", 1}, {"durationUnit", "MONTHS"}}}}}}});
}
inline std::string driver_login() {
  return driver_request("local_email_login", {{"email", "owner@example.com"}, {"password", "Secret-pass-123"}});
}
// 32 bytes of the table's (or index's) root page overwritten from `offset`
// on (counted from the page's end when negative), as a disk fault leaves
// them. The file must be closed, its log folded in.
inline void scramble_root_page(const std::filesystem::path& database, const std::string& table, int64_t offset) {
  int64_t page = 0;
  int64_t page_size = 0;
  {
    ombrelin::db::Connection conn(database.string(), SQLite::OPEN_READONLY);
    page = ombrelin::db::scalar_integer(conn, "SELECT rootpage FROM sqlite_schema WHERE name = ?1", table);
    page_size = ombrelin::db::scalar_integer(conn, "PRAGMA page_size");
  }
  std::error_code ec;
  if (std::filesystem::file_size(database.string() + "-wal", ec) > 0 && !ec) {
    throw std::runtime_error("the database's log still holds pages");
  }
  std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp((page - 1) * page_size + (offset < 0 ? page_size + offset : offset));
  for (int i = 0; i < 32; ++i) file.put(static_cast<char>((i * 97 + 53) & 0xff));
}

// The answer lines of one driver run, parsed; event lines are skipped.
inline std::vector<nlohmann::ordered_json> driver_answers(const testing_support::ProcessResult& result) {
  std::vector<nlohmann::ordered_json> out;
  for (const auto& line : result.out_lines()) {
    auto parsed = nlohmann::ordered_json::parse(line);
    if (!parsed.contains("event")) out.push_back(parsed);
  }
  return out;
}

}  // namespace gym_fixtures
