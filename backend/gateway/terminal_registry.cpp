/*
 * Keeps the devices table and the list of accepted serials, stored as a JSON array under one
 * app_meta key. While that key is absent every registered serial counts as accepted; touch_device
 * writes it from the registered serials just before the first new terminal is inserted, so
 * terminals that arrive later start out unaccepted and join only through accept_terminal. All
 * reads and writes go through the caller's connection.
 */
#include "gateway/terminal_registry.hpp"
#include "app/command.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "db/helpers.hpp"
#include "db/meta.hpp"

namespace ombrelin::gateway {
namespace {

constexpr std::string_view kAcceptedKey = "accepted_terminals";

// Ordered by created_at, so the serials come out in the order the terminals were first registered.
std::vector<std::string> registered_serials(db::Connection& conn) {
  std::vector<std::string> serials;
  auto s = db::statement(conn, "SELECT serial_number FROM devices ORDER BY created_at");
  while (s.executeStep()) serials.push_back(db::text(s, 0));
  return serials;
}

// A stored list that does not read accepts nobody rather than everybody.
std::vector<std::string> parse_accepted(const std::string& stored) {
  std::vector<std::string> serials;
  // Parsing with exceptions turned off: malformed text yields a discarded value, which is not an
  // array, so the result is empty.
  auto value = nlohmann::json::parse(stored, nullptr, false);
  if (!value.is_array()) return serials;
  for (const auto& item : value) {
    // Entries that are not strings are skipped, so a stored ["A", 5] reads as just A.
    if (item.is_string()) serials.push_back(item.get<std::string>());
  }
  return serials;
}

void store_accepted(db::Connection& conn, const std::vector<std::string>& serials) {
  // The whole list is rewritten on each call, in the order given.
  set_app_meta(conn, kAcceptedKey, nlohmann::json(serials).dump());
}

}  // namespace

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

// A present key, even an empty or unreadable one, is the whole answer; only an absent key falls
// back to every registered serial.
std::vector<std::string> accepted_terminals(db::Connection& conn) {
  if (auto stored = read_app_meta(conn, kAcceptedKey)) return parse_accepted(*stored);
  return registered_serials(conn);
}

bool is_terminal_accepted(db::Connection& conn, std::string_view serial) {
  const auto serials = accepted_terminals(conn);
  return std::find(serials.begin(), serials.end(), serial) != serials.end();
}

// A serial already present is not added twice. When the key was absent, the list written is the
// registered serials plus this one, which also fixes the acceptance of every terminal registered
// so far.
void accept_terminal(db::Connection& conn, std::string_view serial) {
  auto serials = accepted_terminals(conn);
  if (std::find(serials.begin(), serials.end(), serial) == serials.end()) serials.emplace_back(serial);
  store_accepted(conn, serials);
}

// A known serial updates its row and answers false. An unknown one is inserted once a gym exists:
// with three rows already present, it is named "Fingerprint machine 4" and the call answers true.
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
  // Before the first new terminal joins, the terminals registered so far
  // keep the acceptance they had while no list was kept.
  if (!read_app_meta(conn, kAcceptedKey)) store_accepted(conn, registered_serials(conn));
  // Counted before the insert, so N is one more than the rows already present.
  const int64_t count = sql.scalar_integer("SELECT COUNT(*) FROM devices");
  // ?6 is reused for last_seen_at, created_at and updated_at, so a new row's three times are
  // equal.
  sql.execute(
      "INSERT INTO devices(id, tenant_id, branch_id, serial_number, name, last_seen_at, last_ip, created_at, "
      "updated_at)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?6, ?6)",
      new_id(), gym.tenant_id, gym.branch_id, serial, "Fingerprint machine " + std::to_string(count + 1), now, peer_ip);
  return true;
}

}  // namespace ombrelin::gateway
