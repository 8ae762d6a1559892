// Commands of the fingerprint machines screen: the gateway overview and
// restart, and the terminals and their command queue.

#include <algorithm>
#include <chrono>

#include "core/text_limits.hpp"
#include "state/app_state.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "db/meta.hpp"
#include "gateway/commands.hpp"
#include "gateway/lan_address.hpp"
#include "terminals/terminal_acceptance.hpp"
#include "terminals/terminal_registry.hpp"

namespace ombrelin::gateway {

// Builds the screen's overview on one read lease: the gateway's status, this machine's LAN
// address, the listed terminals with their acceptance and waiting address, and two counts. The
// accepted set is fetched once and the time taken once, so every row is judged against the same
// acceptance and the same moment.
Result gateway_overview_command(CommandContext& ctx) {
  auto conn = ctx.state().db->read();
  // The control lock may be taken under a read lease, as under the database
  // lock; never the reverse.
  const GatewayStatus status = gateway_status(*ctx.state().gateway);
  // When lan_address yields nothing the answer carries null for lanAddress rather than failing.
  const auto address = lan_address();
  const auto accepted = terminals::current_accepted(*ctx.state().gateway, *conn);
  const auto now = std::chrono::system_clock::now();
  Result devices = Result::array();
  // Devices that is_listed rejects at this moment are left out of the array entirely, so the
  // screen never sees them.
  for (const terminals::DeviceRow& device : terminals::list_devices(*conn)) {
    if (!terminals::is_listed(device, *accepted, now)) continue;
    Result row = to_json(device);
    // Acceptance here goes by serial number alone; it is waitingIp below that ties an address to
    // the row.
    row["accepted"] = accepted->is_accepted_serial(device.serial_number);
    // Where the owner may accept it: a new terminal, or one that has made
    // contact from another address than the one it is bound to.
    row["waitingIp"] = json_or_null(terminals::waiting_address(device, *accepted, now));
    devices.push_back(std::move(row));
  }
  // PENDING and SENT are the statuses cancel_device_command_command can still cancel, so this
  // counts the commands not yet finished.
  const int64_t pending =
      db::scalar_integer(*conn, "SELECT COUNT(*) FROM device_commands WHERE status IN ('PENDING','SENT')");
  // Only mappings whose fingerprint status is ENROLLED or LINKED are counted; any other status is
  // left out.
  const int64_t enrolled = db::scalar_integer(
      *conn, "SELECT COUNT(*) FROM biometric_mappings WHERE fingerprint_status IN ('ENROLLED','LINKED')");
  // These keys match those declared in gateway_overview_result, so a key added or renamed here has
  // to change there too.
  return Result{{"status", to_json(status)},
                {"lanAddress", json_or_null(address)},
                {"devices", std::move(devices)},
                {"pendingCommands", pending},
                {"enrolledMembers", enrolled}};
}

// Hands the restart to the host and answers null; nothing about how the restart went is part of
// the answer.
Result restart_gateway_command(CommandContext& ctx) {
  ctx.host.restart_gateway();
  return nullptr;
}

// The name is trimmed and checked by check_terminal_name before the write lock is taken, so a
// rejected name never holds the lock. The update and its audit row run inside one transaction that
// commits only after both.
Result rename_device_command(CommandContext& ctx) {
  const std::string id = ctx.args.text("id");
  const std::string name = trim_text(ctx.args.text("name"));
  terminals::check_terminal_name(name);
  auto conn = ctx.state().db->lock();
  db::Transaction tx(*conn);
  // The placeholders follow the argument order: ?1 the name, ?2 the timestamp, ?3 the device id.
  db::execute(*conn, "UPDATE devices SET name = ?1, updated_at = ?2 WHERE id = ?3", name, now_timestamp(), id);
  write_audit(*conn, ctx.actor().id, "RENAME", "device", id, name);
  tx.commit();
  return nullptr;
}

// Lists the newest 100 commands by descending id. The LEFT JOINs keep commands with no member or
// user; memberName falls back from the member's full name to the user's, and is null when neither
// matches.
Result list_device_commands_command(CommandContext& ctx) {
  auto conn = ctx.state().db->read();
  auto rows = db::statement(*conn,
                            "SELECT c.id, c.device_serial, c.device_user_id, COALESCE(m.full_name, u.full_name), "
                            "c.command_type, c.status, c.attempts, c.return_code, c.created_at, c.completed_at "
                            "FROM device_commands c LEFT JOIN members m ON m.id = c.member_id "
                            "LEFT JOIN users u ON u.id = c.user_id ORDER BY c.id DESC LIMIT 100");
  Result list = Result::array();
  // The column indexes below follow the SELECT's order, 0 for id through 9 for completed_at;
  // moving a column in the query means renumbering here.
  while (rows.executeStep()) {
    list.push_back(Result{{"id", db::integer(rows, 0)},
                          {"deviceSerial", json_or_null(db::opt_text(rows, 1))},
                          {"deviceUserId", db::text(rows, 2)},
                          {"memberName", json_or_null(db::opt_text(rows, 3))},
                          {"commandType", db::text(rows, 4)},
                          {"status", db::text(rows, 5)},
                          {"attempts", db::integer(rows, 6)},
                          {"returnCode", json_or_null(db::opt_text(rows, 7))},
                          {"createdAt", db::text(rows, 8)},
                          {"completedAt", json_or_null(db::opt_text(rows, 9))}});
  }
  return list;
}

// Only a command still PENDING or SENT is changed; an unknown id or one already completed, failed
// or cancelled matches no row, and the call still answers null, so repeating it changes nothing.
Result cancel_device_command_command(CommandContext& ctx) {
  const int64_t id = ctx.args.integer("id");
  auto conn = ctx.state().db->lock();
  db::execute(*conn,
              "UPDATE device_commands SET status = 'CANCELLED', completed_at = ?1 WHERE id = ?2 AND status IN "
              "('PENDING','SENT')",
              now_timestamp(), id);
  return nullptr;
}

// The device is looked up by id under the write lock, and the address is checked against the
// waiting address computed at this moment, before anything is written.
Result accept_device_command(CommandContext& ctx) {
  const std::string id = ctx.args.text("id");
  const std::string address = ctx.args.text("address");
  auto conn = ctx.state().db->lock();
  const auto devices = terminals::list_devices(*conn);
  const auto device = std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.id == id; });
  if (device == devices.end()) throw AppError::msg("Fingerprint machine not found.");
  const auto accepted = terminals::accepted_terminals(*conn);
  // Accepted exactly as the owner saw it: a contact from another address by
  // now may be somebody else's.
  const auto waiting = terminals::waiting_address(*device, accepted, std::chrono::system_clock::now());
  // Waiting at exactly this address goes on to accept. Otherwise, if the serial is already
  // accepted at this address (as on a second click after the first succeeded) it answers null with
  // no change; any other case throws so the owner reads the screen again.
  if (!waiting || *waiting != address) {
    if (accepted.is_accepted_contact(device->serial_number, address)) return nullptr;
    throw AppError::msg(
        "This machine is not waiting for acceptance at that address. Check the address shown and accept it again.");
  }
  db::Transaction tx(*conn);
  terminals::accept_terminal(*conn, device->serial_number, address);
  // The row takes the accepted address as last_ip and the waiting contact's time as last_seen_at
  // when there was one, and the waiting fields are cleared so it no longer shows as waiting.
  db::execute(*conn,
              "UPDATE devices SET last_ip = ?3, last_seen_at = COALESCE(waiting_seen_at, last_seen_at), "
              "waiting_ip = NULL, waiting_seen_at = NULL, updated_at = ?2 WHERE id = ?1",
              id, now_timestamp(), address);
  write_audit(*conn, ctx.actor().id, "ACCEPT", "device", id, device->serial_number + " at " + address);
  // Committed before share_accepted below, so the gateway is handed only an acceptance already
  // stored.
  tx.commit();
  // The control lock may be taken under the database lock.
  terminals::share_accepted(*ctx.state().gateway, *conn);
  return nullptr;
}

// Only a terminal whose serial is not in the accepted serials can be dismissed; an accepted one
// throws before anything is deleted.
Result dismiss_device_command(CommandContext& ctx) {
  const std::string id = ctx.args.text("id");
  auto conn = ctx.state().db->lock();
  const auto devices = terminals::list_devices(*conn);
  const auto device = std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.id == id; });
  if (device == devices.end()) throw AppError::msg("Fingerprint machine not found.");
  const auto serials = terminals::accepted_serials(*conn);
  if (std::find(serials.begin(), serials.end(), device->serial_number) != serials.end()) {
    throw AppError::msg("This machine is accepted and cannot be dismissed.");
  }
  // The waiting address is taken before the delete because the row it is derived from is gone
  // afterwards; it names the address in the audit and is the contact that dismiss_contact turns
  // away.
  const auto address = terminals::waiting_address(*device, terminals::accepted_terminals(*conn),
                                                  std::chrono::system_clock::now());
  db::Transaction tx(*conn);
  db::execute(*conn, "DELETE FROM devices WHERE id = ?1", id);
  write_audit(*conn, ctx.actor().id, "DISMISS", "device", id,
              address ? device->serial_number + " at " + *address : device->serial_number);
  tx.commit();
  // A live terminal calls again within seconds: from that address it stays
  // off the list until the program restarts.
  if (address) dismiss_contact(*ctx.state().gateway, device->serial_number, *address);
  return nullptr;
}

// The device row fields plus accepted and waitingIp, the two keys gateway_overview_command adds to
// each row.
shape::Shape gateway_overview_result() {
  using namespace shape;
  std::vector<Field> device = terminals::device_row_fields();
  device.push_back({"accepted", boolean()});
  device.push_back({"waitingIp", nullable(text())});
  return record("GatewayOverview", {{"status", gateway_status_shape()},
                                    {"lanAddress", nullable(text())},
                                    {"devices", array_of(record("DeviceRow", std::move(device)))},
                                    {"pendingCommands", integer()},
                                    {"enrolledMembers", integer()}});
}

// Describes the rows of list_device_commands_command; status is limited to the five listed values.
shape::Shape list_device_commands_result() {
  using namespace shape;
  return array_of(record("DeviceCommandRow",
                         {{"id", integer()},
                          {"deviceSerial", nullable(text())},
                          {"deviceUserId", text()},
                          {"memberName", nullable(text())},
                          {"commandType", text()},
                          {"status", one_of({"PENDING", "SENT", "COMPLETED", "FAILED", "CANCELLED"})},
                          {"attempts", integer()},
                          {"returnCode", nullable(text())},
                          {"createdAt", text()},
                          {"completedAt", nullable(text())}}));
}

}  // namespace ombrelin::gateway
