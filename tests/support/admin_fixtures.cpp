/*
 * Test fixtures that write gym rows straight into the database with plain SQL: members,
 * subscriptions, attendance check-ins, device punches and payments. Each fixture except
 * insert_punch first calls gym_ids to stamp its row with a tenant and branch, and makes fresh ids
 * and timestamps through the core helpers. insert_member and insert_check_in return the new row's
 * id so a test can link later rows to it.
 */
#include "support/admin_fixtures.hpp"

#include "db/sql.hpp"
#include "core/ids.hpp"
#include "core/clock.hpp"

namespace testing_support {

using namespace ombrelin;

// Reads one tenant id and the id of a branch belonging to it from the join. Every tenant-scoped
// fixture below stamps its row with this pair.
GymIds gym_ids(db::Connection& conn) {
  auto row = db::query_row(conn, "SELECT t.id, b.id FROM tenant t JOIN branch b ON b.tenant_id = t.id");
  return {db::text(row, 0), db::text(row, 1)};
}

std::string insert_member(db::Connection& conn, const std::string& name, const std::string& status) {
  const auto ids = gym_ids(conn);
  const auto id = new_id();
  const auto now = now_timestamp();
  // The code counts the rows already there, so with three members the new one gets "M4".
  const auto code = "M" + std::to_string(db::scalar_integer(conn, "SELECT COUNT(*) + 1 FROM members"));
  // The placeholders are out of column order on purpose. joined_at takes ?9 (today's local date),
  // card_code takes ?8 (built from the first eight characters of the id), and both created_at and
  // updated_at take ?7 (now).
  db::execute(conn,
              "INSERT INTO members(id, tenant_id, branch_id, member_code, full_name, status, joined_at, card_code, "
              "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?9, ?8, ?7, ?7)",
              id, ids.tenant, ids.branch, code, name, status, now, "MRM-" + id.substr(0, 8) + "00", local_today());
  return id;
}

void insert_subscription(db::Connection& conn, const std::string& member_id, const std::string& end_date,
                         const std::string& status) {
  const auto ids = gym_ids(conn);
  const auto now = now_timestamp();
  // Only the end date and status vary. Package, price, currency and a start date fixed in the past
  // are constants, and the row's id is not returned.
  db::execute(conn,
              "INSERT INTO member_subscriptions(id, tenant_id, branch_id, member_id, package_name, price, currency, "
              "start_date, end_date, status, created_at, updated_at) "
              "VALUES (?1, ?2, ?3, ?4, 'Monthly', 1500, 'LKR', '2020-01-01', ?5, ?6, ?7, ?7)",
              new_id(), ids.tenant, ids.branch, member_id, end_date, status, now);
}

std::string insert_check_in(db::Connection& conn, const std::string& member_id, const std::string& scanned_at,
                            const std::string& access_status, const std::optional<std::string>& device_serial) {
  const auto ids = gym_ids(conn);
  const auto id = new_id();
  db::execute(conn,
              "INSERT INTO attendance(id, tenant_id, branch_id, member_id, scanned_at, method, device_serial, "
              "access_status, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
              id, ids.tenant, ids.branch, member_id, scanned_at, device_serial ? "FINGERPRINT" : "MANUAL",
              device_serial, access_status, now_timestamp());
  return id;
}

void insert_punch(db::Connection& conn, const std::string& scanned_at, const std::string& match_status) {
  const auto id = new_id();
  // The row carries no tenant or branch. raw_line reuses ?1, so it holds the row's own id.
  db::execute(conn,
              "INSERT INTO device_events(id, device_serial, device_user_id, scanned_at, raw_line, received_at, "
              "match_status) VALUES (?1, 'SN1', '10001', ?2, ?1, ?3, ?4)",
              id, scanned_at, now_timestamp(), match_status);
}

void insert_payment(db::Connection& conn, const std::string& member_id, double amount, const std::string& status,
                    const std::optional<std::string>& due_date, const std::optional<std::string>& paid_at) {
  const auto ids = gym_ids(conn);
  const auto now = now_timestamp();
  // description and currency are fixed. due_date and paid_at are passed through as the caller's
  // optionals.
  db::execute(conn,
              "INSERT INTO payments(id, tenant_id, branch_id, member_id, description, amount, currency, status, "
              "due_date, paid_at, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 'Plan', ?5, 'LKR', ?6, ?7, ?8, ?9, ?9)",
              new_id(), ids.tenant, ids.branch, member_id, amount, status, due_date, paid_at, now);
}

// Counts from today's local date, so -1 gives yesterday and 0 gives today.
std::string local_day(int days_from_today) { return format_date(add_days(today_date(), days_from_today)); }

}  // namespace testing_support
