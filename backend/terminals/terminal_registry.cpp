#include "terminals/terminal_registry.hpp"

#include "state/command.hpp"
#include "db/gym.hpp"
#include "core/ids.hpp"
#include "core/clock.hpp"
#include "terminals/terminal_acceptance.hpp"

namespace ombrelin::terminals {

nlohmann::ordered_json to_json(const DeviceRow& device) {
  return {{"id", device.id},
          {"serialNumber", device.serial_number},
          {"name", device.name},
          {"lastSeenAt", json_or_null(device.last_seen_at)},
          {"lastIp", json_or_null(device.last_ip)}};
}

std::vector<DeviceRow> list_devices(db::Connection& conn) {
  std::vector<DeviceRow> devices;
  auto s =
      db::statement(conn, "SELECT id, serial_number, name, last_seen_at, last_ip FROM devices ORDER BY created_at");
  while (s.executeStep()) {
    devices.push_back({db::text(s, 0), db::text(s, 1), db::text(s, 2), db::opt_text(s, 3), db::opt_text(s, 4)});
  }
  return devices;
}

bool touch_device(db::StatementCache& sql, std::string_view serial, std::string_view peer_ip) {
  const std::string now = now_timestamp();
  if (sql.execute("UPDATE devices SET last_seen_at = ?1, last_ip = ?2, updated_at = ?1 WHERE serial_number = ?3", now,
                  peer_ip, serial) > 0) {
    return false;
  }
  db::Connection& conn = sql.connection();
  TenantBranch gym;
  try {
    gym = current_tenant_branch(conn);
  } catch (const std::exception&) {
    return false;  // no gym yet: nothing to register the terminal to
  }
  keep_acceptance_of_registered(conn);
  if (count_waiting_terminals(conn) >= kMaxWaitingTerminals) return false;
  const int64_t count = sql.scalar_integer("SELECT COUNT(*) FROM devices");
  sql.execute(
      "INSERT INTO devices(id, tenant_id, branch_id, serial_number, name, last_seen_at, last_ip, created_at, "
      "updated_at)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?6, ?6)",
      new_id(), gym.tenant_id, gym.branch_id, serial, "Fingerprint machine " + std::to_string(count + 1), now, peer_ip);
  return true;
}

std::vector<shape::Field> device_row_fields() {
  using namespace shape;
  return {{"id", text()},
          {"serialNumber", text()},
          {"name", text()},
          {"lastSeenAt", nullable(text())},
          {"lastIp", nullable(text())}};
}

}  // namespace ombrelin::terminals
