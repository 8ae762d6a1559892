#pragma once
// The dashboard commands as the command table calls them.

#include <any>
#include <nlohmann/json.hpp>
#include <string_view>

#include "db/sql.hpp"
#include "state/command.hpp"

namespace ombrelin::dashboard {

Result get_opening_hours_command(CommandContext& ctx);
Result save_opening_hours_command(CommandContext& ctx);
Result dashboard_summary_command(CommandContext& ctx);
Result list_audit_log_command(CommandContext& ctx);

// The statement behind list_audit_log (?1 limit); the benchmarks step it bare.
extern const std::string_view kAuditLogQuery;
// The newest `limit` entries as objects: the answer list_audit_log writes in
// one pass is their dump.
Result audit_entries_json(db::Connection& conn, int64_t limit);

// Reads the `OpeningDays` argument; throws json_read::Mismatch.
std::any read_opening_days(const nlohmann::json& value);

// The records read and answered, as the pages see them.
shape::Shape opening_days_shape();
shape::Shape dashboard_summary_result();
shape::Shape list_audit_log_result();

}  // namespace ombrelin::dashboard
