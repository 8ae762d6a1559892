// Reading and saving the gym's receipt design.

#include <algorithm>
#include <array>

#include "core/data_url.hpp"
#include "core/unicode.hpp"
#include "db/meta.hpp"
#include "payments/commands.hpp"
#include "payments/receipt_design.hpp"
#include "state/app_state.hpp"

namespace ombrelin::payments {
namespace {

constexpr std::size_t kMaxLogoBytes = 400'000;

// Trims and limits every text; the first failing one is reported.
void check_design(ReceiptDesign& d) {
  limit_text(d.business.name, "Business name", 80);
  if (unicode::scalar_count(d.business.name) < 2) throw AppError::msg("Enter the business name for receipts.");
  limit_text(d.business.address, "Address", 160);
  limit_text(d.business.phone, "Phone", 40);
  limit_text(d.business.email, "Email", 120);
  limit_text(d.business.registration, "Registration number", 60);
  limit_text(d.a4.title, "Receipt title", 40);
  if (d.a4.title.empty()) d.a4.title = "Payment receipt";
  limit_text(d.a4.notes, "Notes", 400, true);
  limit_text(d.a4.footer, "A4 footer", 140);
  limit_text(d.thermal.footer, "80 mm footer", 100);
  if (d.logo) {
    if (!is_image_data_url(*d.logo) || d.logo->size() > kMaxLogoBytes) {
      throw AppError::msg("Choose a PNG, JPEG or WebP logo under 300 KB.");
    }
  }
}

}  // namespace

std::any read_receipt_design(const nlohmann::json& value) { return receipt_design_from_json(value); }

Result get_receipt_design_command(CommandContext& ctx) {
  auto conn = ctx.state().db->read();
  return to_json(load_receipt_design(*conn));
}

Result save_receipt_design_command(CommandContext& ctx) {
  ReceiptDesign design = ctx.args.record<ReceiptDesign>("design");
  check_design(design);
  auto conn = ctx.state().db->lock();
  db::Transaction tx(*conn);
  set_app_meta(*conn, "receipt_design", serialize_receipt_design(design));
  write_audit(*conn, ctx.actor().id, "UPDATE", "receipt_design", std::nullopt, std::nullopt);
  tx.commit();
  return to_json(design);
}

}  // namespace ombrelin::payments
