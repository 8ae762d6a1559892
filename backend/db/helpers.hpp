#pragma once
// Helpers every module uses: the current gym, ids, time stamps, optional
// texts and the setup guard.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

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

// A random UUID version 4, lower-case.
std::string new_id();
// UTC, RFC 3339, whole seconds (cut, not rounded), "Z".
std::string now_timestamp();
// A given time in the form of now_timestamp, so the two compare as text.
std::string utc_timestamp(std::chrono::system_clock::time_point at);
// The PC's local wall-clock time "%Y-%m-%dT%H:%M:%S".
std::string local_now_timestamp();
// The PC's local date "%Y-%m-%d".
std::string local_today();

// Trimmed of Unicode white space; none when nothing is left.
std::optional<std::string> clean_optional_text(const std::optional<std::string>& text);
// Trims Unicode white space at both ends.
std::string trim_text(std::string_view text);

bool is_setup_complete(db::Connection& conn);
void require_setup(db::Connection& conn);

}  // namespace ombrelin
