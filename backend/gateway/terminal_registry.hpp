#pragma once
// The registry of terminals (the devices table) and which of them an owner
// or manager has accepted. Callers hold the database lock.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/statement_cache.hpp"

namespace ombrelin::gateway {

struct DeviceRow {
  std::string id;
  std::string serial_number;
  std::string name;
  std::optional<std::string> last_seen_at;
  std::optional<std::string> last_ip;
};

// {id, serialNumber, name, lastSeenAt, lastIp}
nlohmann::ordered_json to_json(const DeviceRow& device);

// Every terminal in the order it first made contact.
std::vector<DeviceRow> list_devices(db::Connection& conn);

// Notes a contact from the terminal: its time and address, and a new row
// named "Fingerprint machine N" when it was never seen (nothing before the
// gym is set up). True when the row was added now.
bool touch_device(db::StatementCache& sql, std::string_view serial, std::string_view peer_ip);

// Any host on the gym's network can reach the gateway, so punches and
// command results count only from terminals an owner or manager accepted.
// The accepted serials live in app_meta `accepted_terminals` as a JSON array;
// data from before that key treats every terminal already registered as
// accepted.
bool is_terminal_accepted(db::Connection& conn, std::string_view serial);
// Adds the serial to the accepted list (once).
void accept_terminal(db::Connection& conn, std::string_view serial);
// The accepted serials (the registered ones while the key is absent).
std::vector<std::string> accepted_terminals(db::Connection& conn);

}  // namespace ombrelin::gateway
