// The gym's settings as the settings page reads and writes them: the tenant
// and branch rows and the three attendance settings; a gateway restart when
// its port changed.

#include "core/text_limits.hpp"
#include "core/time_zones.hpp"
#include "state/app_state.hpp"
#include "core/json_read.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "db/meta.hpp"
#include "settings/attendance_settings.hpp"
#include "settings/commands.hpp"
#include "settings/gym_rules.hpp"
#include "settings/gym_settings.hpp"

namespace ombrelin::settings {

// Every field is required except the four opt_text ones; duplicateWindowMinutes is read without a
// range, which check_settings applies later.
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
  // integer_in keeps the value within 0..kHighestGatewayPort, so the cast cannot wrap; the floor
  // of 1024 is applied later in check_settings.
  s.gateway_port = static_cast<uint16_t>(json_read::integer_in(r.required("gatewayPort"), 0, kHighestGatewayPort, "u16"));
  s.duplicate_window_minutes = r.integer("duplicateWindowMinutes");
  s.allow_manual_checkin = r.boolean("allowManualCheckin");
  return s;
}

namespace {

// Takes the gym name already trimmed; the first failing check throws, in this order, before
// anything is written. The currency is not checked, since it is never stored.
void check_settings(const std::string& gym_name, const GymSettings& input) {
  check_gym_name(gym_name);
  limit_text(input.owner_name, kNameLimit, "the owner's name");
  limit_text(input.email, kEmailLimit, "the e-mail address");
  limit_text(input.phone, kPhoneLimit, "the phone number");
  limit_text(input.address, kAddressLimit, "the address");
  limit_text(input.branch_name, kNameLimit, "the branch name");
  require_known_time_zone(input.timezone);
  // Only the floor is checked here; the reader already enforced the ceiling.
  if (input.gateway_port < kLowestGatewayPort) throw AppError::msg("Choose a gateway port of 1024 or higher.");
  if (input.duplicate_window_minutes < kShortestRepeatWindowMinutes ||
      input.duplicate_window_minutes > kLongestRepeatWindowMinutes) {
    throw AppError::msg("The repeat-scan window must be between 0 and 60 minutes.");
  }
}

// Stores everything; answers whether the gateway port changed.
bool store_settings(db::Connection& conn, const std::string& actor, const std::string& gym_name,
                    const GymSettings& input) {
  // Phone and address are cleaned once and written to both the tenant and the branch row, so the
  // two hold the same values.
  const auto phone = clean_optional_text(input.phone);
  const auto address = clean_optional_text(input.address);
  const auto now = now_timestamp();
  // One transaction: a failure half-way must not leave the gym renamed with
  // the old port and no audit row.
  db::Transaction tx(conn);
  // No WHERE clause: every tenant row is updated, as is every branch row below; write_gym leaves
  // one of each.
  db::execute(conn,
              "UPDATE tenant SET name = ?1, owner_name = ?2, email = ?3, phone = ?4, address = ?5, updated_at = ?6",
              gym_name, clean_optional_text(input.owner_name), clean_optional_text(input.email), phone, address,
              now);
  db::execute(conn, "UPDATE branch SET name = ?1, timezone = ?2, phone = ?3, address = ?4, updated_at = ?5",
              trim_text(input.branch_name), trim_text(input.timezone), phone, address, now);
  // Read inside the transaction before the write. A missing or malformed stored port compares as
  // the default, so saving the default port then gives no restart.
  const uint16_t previous_port = read_gateway_port(conn);
  write_attendance_settings(conn, AttendanceSettings{.gateway_port = input.gateway_port,
                                                     .repeat_window_minutes = input.duplicate_window_minutes,
                                                     .manual_checkin = input.allow_manual_checkin});
  write_audit(conn, actor, "UPDATE", "settings", std::nullopt, std::nullopt);
  tx.commit();
  return previous_port != input.gateway_port;
}

}  // namespace

// The three attendance values come through the quiet readers, so missing keys show on the page as
// their defaults.
Result get_settings_command(CommandContext& ctx) {
  // A read connection: the settings screen and the currency's readers never
  // wait for a terminal's upload holding the writer.
  auto conn = ctx.state().db->read();
  // The tenant joined to its branch; db::query_row reads a single row of it.
  auto row = db::query_row(*conn,
                           "SELECT t.name, t.owner_name, t.email, t.phone, t.address, t.currency, b.name, b.timezone "
                           "FROM tenant t JOIN branch b ON b.tenant_id = t.id");
  // The keys match the GymSettings shape, so the page can send this object straight back; currency
  // is included though the update never stores it.
  return Result{{"gymName", db::text(row, 0)},
                {"ownerName", json_or_null(db::opt_text(row, 1))},
                {"email", json_or_null(db::opt_text(row, 2))},
                {"phone", json_or_null(db::opt_text(row, 3))},
                {"address", json_or_null(db::opt_text(row, 4))},
                {"currency", db::text(row, 5)},
                {"branchName", db::text(row, 6)},
                {"timezone", db::text(row, 7)},
                {"gatewayPort", read_gateway_port(*conn)},
                {"duplicateWindowMinutes", read_repeat_window(*conn)},
                {"allowManualCheckin", manual_checkin_allowed(*conn)}};
}

// Validation runs under the writer lock; a throw leaves the block, which releases the lock, and
// nothing has been stored.
Result update_settings_command(CommandContext& ctx) {
  const auto& input = ctx.args.record<GymSettings>("input");
  bool port_changed = false;
  {
    auto conn = ctx.state().db->lock();
    // The trimmed name is both the one checked and the one stored, so "  A " fails the two-byte
    // minimum.
    const std::string gym_name = trim_text(input.gym_name);
    check_settings(gym_name, input);
    port_changed = store_settings(*conn, ctx.actor().id, gym_name, input);
  }
  // Only after the lock is released: the new gateway reads its port through it.
  if (port_changed) ctx.host.restart_gateway();
  // The command answers JSON null.
  return nullptr;
}

// The same eleven fields read_gym_settings reads; gatewayPort is a plain integer here, and its
// range is left to the reader.
shape::Shape gym_settings_shape() {
  using namespace shape;
  return record("GymSettings", {{"gymName", text()},
                                {"ownerName", nullable(text())},
                                {"email", nullable(text())},
                                {"phone", nullable(text())},
                                {"address", nullable(text())},
                                {"currency", text()},
                                {"branchName", text()},
                                {"timezone", text()},
                                {"gatewayPort", integer()},
                                {"duplicateWindowMinutes", integer()},
                                {"allowManualCheckin", boolean()}});
}

}  // namespace ombrelin::settings
