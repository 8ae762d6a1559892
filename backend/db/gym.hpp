#pragma once
// The one gym: its tenant and branch, and whether its setup is finished.

#include <string>

#include "db/sql.hpp"
#include "db/statement_cache.hpp"

namespace ombrelin {

struct TenantBranch {
  std::string tenant_id;
  std::string branch_id;
  std::string currency;
};

// The one tenant and branch; "Finish the gym setup first." before setup.
TenantBranch current_tenant_branch(db::Connection& conn);
// The same through a statement cache, for work that asks once per line.
TenantBranch current_tenant_branch(db::StatementCache& sql);

bool is_setup_complete(db::Connection& conn);
void require_setup(db::Connection& conn);

}  // namespace ombrelin
