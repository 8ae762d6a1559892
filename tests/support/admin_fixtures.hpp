#pragma once
// Small SQL fixtures for the administration tests: members, plans,
// check-ins, punches and payments written straight into the database.

#include <optional>
#include <string>

#include "db/sql.hpp"

namespace testing_support {

// The seeded gym's tenant and branch ids.
struct GymIds {
  std::string tenant;
  std::string branch;
};
GymIds gym_ids(ombrelin::db::Connection& conn);

std::string insert_member(ombrelin::db::Connection& conn, const std::string& name,
                          const std::string& status = "ACTIVE");
void insert_subscription(ombrelin::db::Connection& conn, const std::string& member_id, const std::string& end_date,
                         const std::string& status = "ACTIVE");
std::string insert_check_in(ombrelin::db::Connection& conn, const std::string& member_id,
                            const std::string& scanned_at, const std::string& access_status = "OK",
                            const std::optional<std::string>& device_serial = std::nullopt);
void insert_punch(ombrelin::db::Connection& conn, const std::string& scanned_at, const std::string& match_status);
void insert_payment(ombrelin::db::Connection& conn, const std::string& member_id, double amount,
                    const std::string& status, const std::optional<std::string>& due_date,
                    const std::optional<std::string>& paid_at);

// A local date `days` from today as "YYYY-MM-DD".
std::string local_day(int days_from_today);

}  // namespace testing_support
