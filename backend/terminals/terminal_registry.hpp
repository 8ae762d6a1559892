#pragma once
// The registry of terminals (the devices table). Which of them count is
// terminal_acceptance's. Callers hold the database lock.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_shape.hpp"
#include "db/statement_cache.hpp"

namespace ombrelin::terminals {

struct DeviceRow {
  std::string id;
  std::string serial_number;
  std::string name;
  std::optional<std::string> last_seen_at;
  std::optional<std::string> last_ip;
};

// {id, serialNumber, name, lastSeenAt, lastIp}
nlohmann::ordered_json to_json(const DeviceRow& device);
// The device fields, for records that carry a device.
std::vector<shape::Field> device_row_fields();

// Every terminal in the order it first made contact.
std::vector<DeviceRow> list_devices(db::Connection& conn);

// At most this many terminals wait for acceptance at once; a new serial
// beyond that is not registered, so a flood of made-up serials cannot fill
// the registry.
inline constexpr int64_t kMaxWaitingTerminals = 32;

// Notes a contact from the terminal: its time and address, and a new row
// named "Fingerprint machine N" when it was never seen (nothing before the
// gym is set up, nothing while kMaxWaitingTerminals wait). True when the row
// was added now.
bool touch_device(db::StatementCache& sql, std::string_view serial, std::string_view peer_ip);

}  // namespace ombrelin::terminals
