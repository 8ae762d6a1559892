/*
 * Finds the single gym's tenant and branch with one joined query, either directly or through a
 * statement cache, and reports whether setup was marked finished in app_meta.
 */
#include "db/gym.hpp"

#include "db/meta.hpp"

namespace ombrelin {

namespace {

constexpr std::string_view kGymQuery =
    "SELECT t.id, b.id, t.currency FROM tenant t JOIN branch b ON b.tenant_id = t.id LIMIT 1";

TenantBranch gym_of(const db::Statement& row) { return {db::text(row, 0), db::text(row, 1), db::text(row, 2)}; }

AppError no_gym() { return AppError::msg("Finish the gym setup first."); }

}  // namespace

TenantBranch current_tenant_branch(db::Connection& conn) {
  auto row = db::query_optional_row(conn, kGymQuery);
  // No row means no tenant has a branch yet.
  if (!row) throw no_gym();
  return gym_of(*row);
}

TenantBranch current_tenant_branch(db::StatementCache& sql) {
  auto row = sql.query_optional_row(kGymQuery);
  if (!row) throw no_gym();
  return gym_of(**row);
}

bool is_setup_complete(db::Connection& conn) {
  try {
    auto value = read_app_meta(conn, "setup_complete");
    return value && *value == "1";
  } catch (const std::exception&) {
    return false;
  }
}

void require_setup(db::Connection& conn) {
  if (!is_setup_complete(conn)) throw AppError::msg("Finish the gym setup first.");
}

}  // namespace ombrelin
