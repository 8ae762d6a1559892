// Commands of the fingerprint machines screen that work on the terminals.

#include "app/application.hpp"
#include "db/meta.hpp"
#include "gateway/commands.hpp"
#include "gateway/terminal_registry.hpp"

namespace ombrelin::gateway {

Result accept_device_command(CommandContext& ctx) {
  const std::string id = ctx.args.text("id");
  auto conn = ctx.state().db->lock();
  auto row = db::query_optional_row(*conn, "SELECT serial_number FROM devices WHERE id = ?1", id);
  if (!row) throw AppError::msg("Fingerprint machine not found.");
  const std::string serial = db::text(*row, 0);
  db::Transaction tx(*conn);
  accept_terminal(*conn, serial);
  write_audit(*conn, ctx.actor().id, "ACCEPT", "device", id, serial);
  tx.commit();
  return nullptr;
}

}  // namespace ombrelin::gateway
