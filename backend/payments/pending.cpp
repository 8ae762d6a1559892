// Commands of this area whose bodies are not built yet. Each answers one
// fixed text; its real body replaces the stub here.

#include "payments/commands.hpp"
#include "app/json_read.hpp"

namespace ombrelin::payments {
namespace {
[[noreturn]] void not_available() { throw AppError::msg("This part of the program is not available yet."); }
}  // namespace

Result list_payments_command(CommandContext&) { not_available(); }
Result assign_package_command(CommandContext&) { not_available(); }
Result add_charge_command(CommandContext&) { not_available(); }
Result mark_payment_paid_command(CommandContext&) { not_available(); }
Result void_payment_command(CommandContext&) { not_available(); }
Result cancel_subscription_command(CommandContext&) { not_available(); }
Result get_receipt_design_command(CommandContext&) { not_available(); }
Result save_receipt_design_command(CommandContext&) { not_available(); }
Result get_receipt_command(CommandContext&) { not_available(); }
Result verify_receipt_command(CommandContext&) { not_available(); }

std::any read_assign_package_input(const nlohmann::json& value) {
  json_read::ObjectReader(value, "AssignPackageInput");
  return value;
}
std::any read_charge_input(const nlohmann::json& value) {
  json_read::ObjectReader(value, "ChargeInput");
  return value;
}
std::any read_receipt_design(const nlohmann::json& value) {
  json_read::ObjectReader(value, "ReceiptDesign");
  return value;
}

}  // namespace ombrelin::payments
