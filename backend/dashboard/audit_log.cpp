// The newest entries of the audit log, with the actor's name when known.

#include <algorithm>

#include "core/json_rows.hpp"
#include "db/json_rows_text.hpp"
#include "state/app_state.hpp"
#include "state/list_answer.hpp"
#include "dashboard/commands.hpp"

namespace ombrelin::dashboard {
namespace {

// Used when the request gives no limit. A given limit is clamped into 1..kMaxLimit, so 0 becomes 1
// and 5000 becomes 2000.
constexpr int64_t kDefaultLimit = 300;
constexpr int64_t kMaxLimit = 2000;

// The entries written as JSON in one pass, in kAuditLogQuery's columns.
constexpr db::JsonTextField kEntryFields[] = {{"id"},         {"userName", true}, {"action"},   {"entity"},
                                              {"entityId", true}, {"details", true}, {"createdAt"}};

// Writes the rows straight to JSON text in kAuditLogQuery's column order. The flagged fields are
// the three the result shape marks nullable.
std::optional<std::string> entries_as_text(db::Connection& conn, int64_t limit) {
  auto s = db::statement(conn, kAuditLogQuery, limit);
  return db::json_rows_text(s, kEntryFields);
}

}  // namespace

// The same entries as objects, for the dump that replaces malformed bytes.
Result audit_entries_json(db::Connection& conn, int64_t limit) {
  auto s = db::statement(conn, kAuditLogQuery, limit);
  // Sized for the limit, which list_audit_log has already clamped to at most 2000.
  auto entries = array_with_room(static_cast<std::size_t>(limit));
  while (s.executeStep()) {
    // Seven members, in the query's column order 0 to 6. A new column means changing the query,
    // kEntryFields, this loop and the shape together.
    auto& entry = append_row(entries, 7);
    entry.emplace_back("id", db::text(s, 0));
    entry.emplace_back("userName", text_or_null(db::opt_text(s, 1)));
    entry.emplace_back("action", db::text(s, 2));
    entry.emplace_back("entity", db::text(s, 3));
    entry.emplace_back("entityId", text_or_null(db::opt_text(s, 4)));
    entry.emplace_back("details", text_or_null(db::opt_text(s, 5)));
    entry.emplace_back("createdAt", db::text(s, 6));
  }
  return entries;
}

// Newest first by created_at. An entry whose user row is missing still appears, because the LEFT
// JOIN leaves full_name NULL, and it is answered as a null userName.
const std::string_view kAuditLogQuery =
    "SELECT a.id, u.full_name, a.action, a.entity, a.entity_id, a.details, a.created_at "
    "FROM audit_log a LEFT JOIN users u ON u.id = a.user_id "
    "ORDER BY a.created_at DESC LIMIT ?1";

Result list_audit_log_command(CommandContext& ctx) {
  const auto requested = ctx.args.opt_integer("limit");
  const int64_t limit = requested ? std::clamp<int64_t>(*requested, 1, kMaxLimit) : kDefaultLimit;

  // Both lambdas use this one read connection, which is held until the answer returns.
  auto conn = ctx.state().db->read();
  return answer_text_or_objects(
      ctx, [&] { return entries_as_text(*conn, limit); }, [&] { return audit_entries_json(*conn, limit); });
}

// Must list the same seven fields, names and nullability as both writers above.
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
