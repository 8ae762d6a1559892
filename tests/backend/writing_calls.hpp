#pragma once
// Calls that write, made ready on a gym whose owner is signed in: the rows
// they need come from the commands themselves.

#include <cstdint>
#include <string>

#include "core/clock.hpp"
#include "payroll_fixture.hpp"
#include "support/test_app.hpp"

namespace writing_calls {

using nlohmann::json;
using testing_support::TestApp;

// The call to make.
struct Call {
  std::string command;
  json args;
};

// What the first-run form sends for the gym of these tests.
inline json setup_input(uint16_t port, json packages = json::array()) {
  return {{"gymName", "Iron Temple"},
          {"ownerName", "Kamal Perera"},
          {"ownerEmail", "owner@gym.lk"},
          {"phone", "+94771234567"},
          {"address", "12 Galle Road"},
          {"currency", "LKR"},
          {"branchName", "Main"},
          {"timezone", "Asia/Colombo"},
          {"ownerPassword", "owner-pass"},
          {"gatewayPort", port},
          {"packages", std::move(packages)}};
}

inline std::string member(TestApp& t, const std::string& name = "Nimal Perera") {
  return t.ok("save_member", {{"input", {{"fullName", name}}}}).get<std::string>();
}

inline std::string package(TestApp& t) {
  return t
      .ok("save_package",
          {{"input", {{"name", "Monthly"}, {"price", 5000}, {"durationValue", 1}, {"durationUnit", "MONTHS"}}}})
      .get<std::string>();
}

inline std::string pending_charge(TestApp& t, const std::string& member_id) {
  return t
      .ok("add_charge",
          {{"input", {{"memberId", member_id}, {"description", "Locker"}, {"amount", 500}, {"payNow", false}}}})
      .get<std::string>();
}

inline std::string staff(TestApp& t, const std::string& email = "tara@gym.lk") {
  return t
      .ok("create_user",
          {{"input", {{"fullName", "Tara Trainer"}, {"email", email}, {"role", "TRAINER"}, {"password", "tara-pass"}}}})
      .get<std::string>();
}

// A draft pay run for this month with one payslip.
inline json draft_run(TestApp& t) {
  const std::string person = staff(t);
  t.ok("save_salary_config", {{"userId", person}, {"config", payroll_fixture::monthly_config(5'000'000)}});
  return t.ok("create_payroll_run", {{"period", ombrelin::local_today().substr(0, 7)}});
}

inline std::string yesterday() { return ombrelin::format_date(ombrelin::add_days(ombrelin::today_date(), -1)); }

inline json correction(const std::string& user_id) {
  return {{"input",
           {{"userId", user_id}, {"workDate", yesterday()}, {"firstIn", "09:00"}, {"lastOut", "17:00"},
            {"reason", "Scanner was down"}}}};
}

}  // namespace writing_calls
