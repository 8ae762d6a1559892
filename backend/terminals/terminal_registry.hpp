#pragma once
// The registry of terminals (the devices table). Which of them count is
// terminal_acceptance's. Callers hold the database lock.

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_shape.hpp"
#include "db/statement_cache.hpp"
#include "terminals/terminal_acceptance.hpp"

namespace ombrelin::terminals {

struct DeviceRow {
  std::string id;
  std::string serial_number;
  std::string name;
  // The latest contact that speaks for the terminal: from its bound address
  // once it is accepted, from anywhere before.
  std::optional<std::string> last_seen_at;
  std::optional<std::string> last_ip;
  // The latest contact that waits for acceptance: every contact before the
  // terminal is accepted, one from another address after.
  std::optional<std::string> waiting_ip;
  std::optional<std::string> waiting_seen_at;
};

// {id, serialNumber, name, lastSeenAt, lastIp}
nlohmann::ordered_json to_json(const DeviceRow& device);
// The device fields, for records that carry a device.
std::vector<shape::Field> device_row_fields();

// A terminal's trimmed name: not empty, within its limit; else Msg.
void check_terminal_name(std::string_view name);

// Every terminal in the order it first made contact.
std::vector<DeviceRow> list_devices(db::Connection& conn);

// At most this many terminals wait for acceptance at once, and at most
// kMaxWaitingPerAddress of them from one address. A new serial from an
// address at its limit is not registered; on a full list it takes the place
// of the stalest entry of the address holding the most, so made-up serials
// cannot fill the registry or keep a real terminal out. The list has room
// for far more addresses than a gym's network holds: a terminal that keeps
// calling from an address of its own is never the one to give way, however
// many other hosts name made-up serials.
inline constexpr int64_t kMaxWaitingTerminals = 256;
inline constexpr int64_t kMaxWaitingPerAddress = 4;
// A terminal that was never accepted and has not made contact for this long
// leaves the waiting list; accepted terminals are never dropped.
inline constexpr std::chrono::hours kWaitingKeptFor{24};

struct WaitingContact {
  std::string address;
  std::string seen;  // UTC time text of that contact
};

// The contact with which the terminal waits for acceptance; none when it
// does not wait, or was last heard from too long ago.
std::optional<WaitingContact> waiting_contact(const DeviceRow& device, const AcceptedList& accepted,
                                              std::chrono::system_clock::time_point now);

// The address at which the terminal waits for acceptance, as the screen
// shows it.
std::optional<std::string> waiting_address(const DeviceRow& device, const AcceptedList& accepted,
                                           std::chrono::system_clock::time_point now);

// Whether the machines screen lists the terminal: accepted ones always,
// others while they wait.
bool is_listed(const DeviceRow& device, const AcceptedList& accepted, std::chrono::system_clock::time_point now);

// Notes a contact from the terminal: for an accepted terminal at its bound
// address its time and address, from anywhere else only as a contact that
// waits for acceptance; and a new row named "Fingerprint machine N" when it
// was never seen (nothing before the gym is set up, nothing while the
// address's waiting places are taken). A new row is named after the rows
// there are, plus one, passing over numbers other rows' names carry. True
// when the row was added now. `accepted` is the list as the caller's
// connection sees it.
bool touch_device(db::StatementCache& sql, const AcceptedList& accepted, std::string_view serial,
                  std::string_view peer_ip, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace ombrelin::terminals
