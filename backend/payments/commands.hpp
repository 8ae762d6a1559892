#pragma once
// The payments commands as the command table calls them.

#include <any>
#include <nlohmann/json.hpp>

#include "state/command.hpp"

namespace ombrelin::payments {

Result list_payments_command(CommandContext& ctx);
Result assign_package_command(CommandContext& ctx);
Result add_charge_command(CommandContext& ctx);
Result mark_payment_paid_command(CommandContext& ctx);
Result void_payment_command(CommandContext& ctx);
Result cancel_subscription_command(CommandContext& ctx);
Result get_receipt_design_command(CommandContext& ctx);
Result save_receipt_design_command(CommandContext& ctx);
Result get_receipt_command(CommandContext& ctx);
Result verify_receipt_command(CommandContext& ctx);

// Reads the `AssignPackageInput` argument; throws json_read::Mismatch.
std::any read_assign_package_input(const nlohmann::json& value);
// Reads the `ChargeInput` argument; throws json_read::Mismatch.
std::any read_charge_input(const nlohmann::json& value);
// Reads the `ReceiptDesign` argument; throws json_read::Mismatch.
std::any read_receipt_design(const nlohmann::json& value);

// The records read and answered, as the pages see them.
shape::Shape assign_package_input_shape();
shape::Shape charge_input_shape();
shape::Shape list_payments_result();
shape::Shape assign_package_result();
shape::Shape get_receipt_result();
shape::Shape verify_receipt_result();

}  // namespace ombrelin::payments
