// The newest entries of the audit log, with the actor's name when known.

#include <algorithm>

#include "state/app_state.hpp"
#include "dashboard/commands.hpp"

namespace ombrelin::dashboard {
namespace {

constexpr int64_t kDefaultLimit = 300;
constexpr int64_t kMaxLimit = 2000;

}  // namespace

Result list_audit_log_command(CommandContext& ctx) {
  const auto requested = ctx.args.opt_integer("limit");
  const int64_t limit = requested ? std::clamp<int64_t>(*requested, 1, kMaxLimit) : kDefaultLimit;

  auto conn = ctx.state().db->read();
  auto s = db::statement(*conn,
                         "SELECT a.id, u.full_name, a.action, a.entity, a.entity_id, a.details, a.created_at "
                         "FROM audit_log a LEFT JOIN users u ON u.id = a.user_id "
                         "ORDER BY a.created_at DESC LIMIT ?1",
                         limit);
  auto entries = nlohmann::ordered_json::array();
  while (s.executeStep()) {
    entries.push_back({{"id", db::text(s, 0)},
                       {"userName", json_or_null(db::opt_text(s, 1))},
                       {"action", db::text(s, 2)},
                       {"entity", db::text(s, 3)},
                       {"entityId", json_or_null(db::opt_text(s, 4))},
                       {"details", json_or_null(db::opt_text(s, 5))},
                       {"createdAt", db::text(s, 6)}});
  }
  return entries;
}

shape::Shape list_audit_log_result() {
  using namespace shape;
  return array_of(record("AuditEntry", {{"id", text()},
                                        {"userName", nullable(text())},
                                        {"action", text()},
                                        {"entity", text()},
                                        {"entityId", nullable(text())},
                                        {"details", nullable(text())},
                                        {"createdAt", text()}}));
}

}  // namespace ombrelin::dashboard
