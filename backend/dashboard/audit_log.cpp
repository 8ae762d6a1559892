// The newest entries of the audit log, with the actor's name when known.

#include <algorithm>

#include "state/app_state.hpp"
#include "dashboard/commands.hpp"

namespace ombrelin::dashboard {
namespace {

constexpr int64_t kDefaultLimit = 300;
constexpr int64_t kMaxLimit = 2000;
// About what one entry takes as text, so the list is written without
// growing its buffer.
constexpr std::size_t kEntryBytes = 240;

}  // namespace

const std::string_view kAuditLogQuery =
    "SELECT a.id, u.full_name, a.action, a.entity, a.entity_id, a.details, a.created_at "
    "FROM audit_log a LEFT JOIN users u ON u.id = a.user_id "
    "ORDER BY a.created_at DESC LIMIT ?1";

JsonText list_audit_log_command(CommandContext& ctx) {
  const auto requested = ctx.args.opt_integer("limit");
  const int64_t limit = requested ? std::clamp<int64_t>(*requested, 1, kMaxLimit) : kDefaultLimit;

  auto conn = ctx.state().db->read();
  auto s = db::statement(*conn, kAuditLogQuery, limit);
  JsonWriter out(static_cast<std::size_t>(limit) * kEntryBytes);
  out.begin_array();
  while (s.executeStep()) {
    out.begin_object();
    out.key("id");
    out.text(db::text_view(s, 0));
    out.key("userName");
    out.opt_text(db::opt_text_view(s, 1));
    out.key("action");
    out.text(db::text_view(s, 2));
    out.key("entity");
    out.text(db::text_view(s, 3));
    out.key("entityId");
    out.opt_text(db::opt_text_view(s, 4));
    out.key("details");
    out.opt_text(db::opt_text_view(s, 5));
    out.key("createdAt");
    out.text(db::text_view(s, 6));
    out.end_object();
  }
  out.end_array();
  return out.take();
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
