#include "terminals/terminal_registry.hpp"

#include <algorithm>
#include <map>

#include "state/command.hpp"
#include "db/gym.hpp"
#include "core/ids.hpp"
#include "core/clock.hpp"
#include "core/text_limits.hpp"

namespace ombrelin::terminals {
namespace {

// Terminals nobody accepted that have not made contact for a day go; their
// rows hold nothing but a name.
void drop_stale_waiting(db::Connection& conn, const AcceptedList& accepted, std::chrono::system_clock::time_point now) {
  for (const DeviceRow& device : list_devices(conn)) {
    if (!is_listed(device, accepted, now)) db::execute(conn, "DELETE FROM devices WHERE id = ?1", device.id);
  }
}

struct WaitingEntry {
  std::string id;
  std::string address;
  std::string seen;
  bool removable;  // never an accepted serial, bound or not
};

// Makes a place for a newcomer from `peer_ip` on the waiting list. An
// address at its own limit gets none; on a full list the newcomer takes the
// place of the entry heard from longest ago among those of the address that
// holds the most (the newcomer counted with its own), so nobody keeps more
// than a fair share and a new address always gets in.
bool make_room_to_wait(db::Connection& conn, const AcceptedList& accepted, std::string_view peer_ip,
                       std::chrono::system_clock::time_point now) {
  std::vector<WaitingEntry> waiting;
  std::map<std::string, int64_t, std::less<>> per_address;
  for (const DeviceRow& device : list_devices(conn)) {
    if (accepted.is_accepted_serial(device.serial_number)) continue;
    auto contact = waiting_contact(device, accepted, now);
    if (!contact) continue;
    ++per_address[contact->address];
    waiting.push_back({device.id, std::move(contact->address), std::move(contact->seen),
                       !accepted.keeps(device.serial_number)});
  }
  int64_t& from_newcomer = per_address[std::string(peer_ip)];
  if (from_newcomer >= kMaxWaitingPerAddress) return false;
  if (static_cast<int64_t>(waiting.size()) < kMaxWaitingTerminals) return true;
  ++from_newcomer;
  const WaitingEntry* victim = nullptr;
  for (const WaitingEntry& entry : waiting) {
    if (!entry.removable) continue;
    // Ties on the second keep the order the terminals first made contact in.
    if (!victim || per_address[entry.address] > per_address[victim->address] ||
        (per_address[entry.address] == per_address[victim->address] && entry.seen < victim->seen)) {
      victim = &entry;
    }
  }
  if (!victim) return false;
  db::execute(conn, "DELETE FROM devices WHERE id = ?1", victim->id);
  return true;
}

// Numbered after the rows there are, passing over a number that another
// row already carries: rows dismissed or made room for leave gaps.
std::string default_name(db::StatementCache& sql) {
  int64_t number = sql.scalar_integer("SELECT COUNT(*) FROM devices") + 1;
  for (;; ++number) {
    std::string name = "Fingerprint machine " + std::to_string(number);
    if (sql.scalar_integer("SELECT EXISTS(SELECT 1 FROM devices WHERE name = ?1)", name) == 0) return name;
  }
}

}  // namespace

nlohmann::ordered_json to_json(const DeviceRow& device) {
  return {{"id", device.id},
          {"serialNumber", device.serial_number},
          {"name", device.name},
          {"lastSeenAt", json_or_null(device.last_seen_at)},
          {"lastIp", json_or_null(device.last_ip)}};
}

void check_terminal_name(std::string_view name) {
  if (name.empty()) throw AppError::msg("Enter a name for the machine.");
  limit_text(name, kNameLimit, "the machine's name");
}

std::vector<DeviceRow> list_devices(db::Connection& conn) {
  std::vector<DeviceRow> devices;
  auto s = db::statement(
      conn,
      "SELECT id, serial_number, name, last_seen_at, last_ip, waiting_ip, waiting_seen_at FROM devices ORDER BY "
      "created_at, rowid");
  while (s.executeStep()) {
    devices.push_back({db::text(s, 0), db::text(s, 1), db::text(s, 2), db::opt_text(s, 3), db::opt_text(s, 4),
                       db::opt_text(s, 5), db::opt_text(s, 6)});
  }
  return devices;
}

std::optional<WaitingContact> waiting_contact(const DeviceRow& device, const AcceptedList& accepted,
                                              std::chrono::system_clock::time_point now) {
  const AcceptedTerminal* bound = accepted.find(device.serial_number);
  // Rows from before waiting contacts were kept apart have only the latest.
  const auto& address = bound || device.waiting_ip ? device.waiting_ip : device.last_ip;
  const auto& seen = bound || device.waiting_seen_at ? device.waiting_seen_at : device.last_seen_at;
  if (!address || address->empty() || !seen) return std::nullopt;
  if (*seen < utc_timestamp(now - kWaitingKeptFor)) return std::nullopt;
  if (bound && bound->address == *address) return std::nullopt;
  return WaitingContact{*address, *seen};
}

std::optional<std::string> waiting_address(const DeviceRow& device, const AcceptedList& accepted,
                                           std::chrono::system_clock::time_point now) {
  auto contact = waiting_contact(device, accepted, now);
  if (!contact) return std::nullopt;
  return std::move(contact->address);
}

bool is_listed(const DeviceRow& device, const AcceptedList& accepted, std::chrono::system_clock::time_point now) {
  return accepted.keeps(device.serial_number) || waiting_address(device, accepted, now).has_value();
}

bool touch_device(db::StatementCache& sql, const AcceptedList& accepted, std::string_view serial,
                  std::string_view peer_ip, std::chrono::system_clock::time_point now) {
  const std::string stamp = utc_timestamp(now);
  db::Connection& conn = sql.connection();
  // Only the bound address speaks for an accepted terminal; anybody else
  // naming its serial is kept apart, as a contact waiting for acceptance.
  std::string_view update =
      "UPDATE devices SET last_seen_at = ?1, last_ip = ?2, waiting_ip = ?2, waiting_seen_at = ?1, updated_at = ?1 "
      "WHERE serial_number = ?3";
  if (accepted.is_accepted_contact(serial, peer_ip)) {
    update = "UPDATE devices SET last_seen_at = ?1, last_ip = ?2, updated_at = ?1 WHERE serial_number = ?3";
  } else if (accepted.is_accepted_serial(serial)) {
    update = "UPDATE devices SET waiting_ip = ?2, waiting_seen_at = ?1 WHERE serial_number = ?3";
  }
  if (sql.execute(std::string(update), stamp, peer_ip, serial) > 0) return false;

  TenantBranch gym;
  try {
    gym = current_tenant_branch(conn);
  } catch (const std::exception&) {
    return false;  // no gym yet: nothing to register the terminal to
  }
  drop_stale_waiting(conn, accepted, now);
  if (!make_room_to_wait(conn, accepted, peer_ip, now)) return false;
  sql.execute(
      "INSERT INTO devices(id, tenant_id, branch_id, serial_number, name, last_seen_at, last_ip, created_at, "
      "updated_at, waiting_ip, waiting_seen_at)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?6, ?6, ?7, ?6)",
      new_id(), gym.tenant_id, gym.branch_id, serial, default_name(sql), stamp, peer_ip);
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
