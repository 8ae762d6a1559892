// Writing the gym's settings back: the tenant and branch rows, the three
// attendance keys, and a gateway restart when its port changed.

#include "state/app_state.hpp"
#include "core/json_read.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "db/meta.hpp"
#include "gateway/settings.hpp"
#include "setup/commands.hpp"
#include "setup/gym_settings.hpp"

namespace ombrelin::setup {

std::any read_gym_settings(const nlohmann::json& value) {
  json_read::ObjectReader r(value, "GymSettings");
  GymSettings s;
  s.gym_name = r.text("gymName");
  s.owner_name = r.opt_text("ownerName");
  s.email = r.opt_text("email");
  s.phone = r.opt_text("phone");
  s.address = r.opt_text("address");
  s.currency = r.text("currency");
  s.branch_name = r.text("branchName");
  s.timezone = r.text("timezone");
  s.gateway_port = static_cast<uint16_t>(json_read::integer_in(r.required("gatewayPort"), 0, 65535, "u16"));
  s.duplicate_window_minutes = r.integer("duplicateWindowMinutes");
  s.allow_manual_checkin = r.boolean("allowManualCheckin");
  return s;
}

namespace {

void check_settings(const std::string& gym_name, const GymSettings& input) {
  // Bytes, not characters: one letter of a multi-byte script is enough.
  if (gym_name.size() < 2) throw AppError::msg("Enter the gym name.");
  if (input.gateway_port < 1024) throw AppError::msg("Choose a gateway port of 1024 or higher.");
  if (input.duplicate_window_minutes < 0 || input.duplicate_window_minutes > 60) {
    throw AppError::msg("The repeat-scan window must be between 0 and 60 minutes.");
  }
}

// Stores everything; answers whether the gateway port changed.
bool store_settings(db::Connection& conn, const std::string& actor, const std::string& gym_name,
                    const GymSettings& input) {
  const auto phone = clean_optional_text(input.phone);
  const auto address = clean_optional_text(input.address);
  const auto now = now_timestamp();
  // One transaction: a failure half-way must not leave the gym renamed with
  // the old port and no audit row.
  db::Transaction tx(conn);
  db::execute(conn,
              "UPDATE tenant SET name = ?1, owner_name = ?2, email = ?3, phone = ?4, address = ?5, updated_at = ?6",
              gym_name, clean_optional_text(input.owner_name), clean_optional_text(input.email), phone, address,
              now);
  db::execute(conn, "UPDATE branch SET name = ?1, timezone = ?2, phone = ?3, address = ?4, updated_at = ?5",
              trim_text(input.branch_name), trim_text(input.timezone), phone, address, now);
  const uint16_t previous_port = read_gateway_port(conn);
  set_app_meta(conn, "gateway_port", std::to_string(input.gateway_port));
  set_app_meta(conn, "duplicate_scan_window_minutes", std::to_string(input.duplicate_window_minutes));
  set_app_meta(conn, "allow_manual_checkin", input.allow_manual_checkin ? "1" : "0");
  write_audit(conn, actor, "UPDATE", "settings", std::nullopt, std::nullopt);
  tx.commit();
  return previous_port != input.gateway_port;
}

}  // namespace

Result update_settings_command(CommandContext& ctx) {
  const auto& input = ctx.args.record<GymSettings>("input");
  bool port_changed = false;
  {
    auto conn = ctx.state().db->lock();
    const std::string gym_name = trim_text(input.gym_name);
    check_settings(gym_name, input);
    port_changed = store_settings(*conn, ctx.actor().id, gym_name, input);
  }
  // Only after the lock is released: the new gateway reads its port through it.
  if (port_changed) ctx.host.restart_gateway();
  return nullptr;
}

}  // namespace ombrelin::setup
