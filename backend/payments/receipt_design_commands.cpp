// Reading and saving the gym's receipt design.

#include <algorithm>
#include <array>

#include "db/meta.hpp"
#include "payments/commands.hpp"
#include "payments/receipt_design.hpp"
#include "state/app_state.hpp"

namespace ombrelin::payments {

// Wraps the parsed design in std::any, which save_receipt_design_command takes back out with
// record<ReceiptDesign>.
std::any read_receipt_design(const nlohmann::json& value) { return receipt_design_from_json(value); }

Result get_receipt_design_command(CommandContext& ctx) {
  auto conn = ctx.state().db->read();
  return to_json(load_receipt_design(*conn));
}

Result save_receipt_design_command(CommandContext& ctx) {
  ReceiptDesign design = ctx.args.record<ReceiptDesign>("design");
  // Runs before the write lock is taken, so a refused design neither waits for the lock nor
  // writes.
  check_receipt_design(design);
  auto conn = ctx.state().db->lock();
  db::Transaction tx(*conn);
  set_app_meta(*conn, "receipt_design", serialize_receipt_design(design));
  write_audit(*conn, ctx.actor().id, "UPDATE", "receipt_design", std::nullopt, std::nullopt);
  tx.commit();
  // Returns the trimmed design as saved, not a fresh read of the stored text.
  return to_json(design);
}

}  // namespace ombrelin::payments
