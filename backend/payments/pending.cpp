// Commands of this area whose bodies are not built yet. Each answers one
// fixed text; its real body replaces the stub here.

#include "payments/commands.hpp"
#include "app/json_read.hpp"

namespace ombrelin::payments {
namespace {
[[noreturn]] void not_available() { throw AppError::msg("This part of the program is not available yet."); }
}  // namespace

Result get_receipt_design_command(CommandContext&) { not_available(); }
Result save_receipt_design_command(CommandContext&) { not_available(); }
Result get_receipt_command(CommandContext&) { not_available(); }
Result verify_receipt_command(CommandContext&) { not_available(); }

std::any read_receipt_design(const nlohmann::json& value) {
  json_read::ObjectReader(value, "ReceiptDesign");
  return value;
}

}  // namespace ombrelin::payments
