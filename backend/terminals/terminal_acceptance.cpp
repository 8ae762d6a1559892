#include "terminals/terminal_acceptance.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "db/meta.hpp"

namespace ombrelin::terminals {
namespace {

constexpr std::string_view kAcceptedKey = "accepted_terminals";
constexpr std::string_view kAddressesKey = "terminal_addresses";

std::vector<std::string> registered_serials(db::Connection& conn) {
  std::vector<std::string> serials;
  auto s = db::statement(conn, "SELECT serial_number FROM devices ORDER BY created_at");
  while (s.executeStep()) serials.push_back(db::text(s, 0));
  return serials;
}

// A stored list that does not read accepts nobody rather than everybody.
std::vector<std::string> accepted_serials(db::Connection& conn) {
  const auto stored = read_app_meta(conn, kAcceptedKey);
  if (!stored) return registered_serials(conn);
  std::vector<std::string> serials;
  const auto value = nlohmann::json::parse(*stored, nullptr, false);
  if (!value.is_array()) return serials;
  for (const auto& item : value) {
    if (item.is_string()) serials.push_back(item.get<std::string>());
  }
  return serials;
}

// A stored map that does not read binds nobody: the next request of each
// accepted terminal binds it again.
nlohmann::json stored_addresses(db::Connection& conn) {
  const auto stored = read_app_meta(conn, kAddressesKey);
  if (!stored) return nlohmann::json::object();
  auto value = nlohmann::json::parse(*stored, nullptr, false);
  return value.is_object() ? value : nlohmann::json::object();
}

void store_address(db::Connection& conn, std::string_view serial, const std::optional<std::string>& address) {
  auto addresses = stored_addresses(conn);
  const std::string key(serial);
  if (address && !address->empty()) {
    addresses[key] = *address;
  } else {
    addresses.erase(key);
  }
  set_app_meta(conn, kAddressesKey, addresses.dump());
}

const AcceptedTerminal* find_accepted(const std::vector<AcceptedTerminal>& accepted, std::string_view serial) {
  const auto it = std::find_if(accepted.begin(), accepted.end(),
                               [&](const AcceptedTerminal& terminal) { return terminal.serial == serial; });
  return it == accepted.end() ? nullptr : &*it;
}

}  // namespace

std::vector<AcceptedTerminal> accepted_terminals(db::Connection& conn) {
  const auto addresses = stored_addresses(conn);
  std::vector<AcceptedTerminal> accepted;
  for (auto& serial : accepted_serials(conn)) {
    std::optional<std::string> address;
    if (auto it = addresses.find(serial); it != addresses.end() && it->is_string()) {
      address = it->get<std::string>();
    }
    accepted.push_back({std::move(serial), std::move(address)});
  }
  return accepted;
}

bool is_accepted_serial(const std::vector<AcceptedTerminal>& accepted, std::string_view serial) {
  return find_accepted(accepted, serial) != nullptr;
}

bool is_accepted_contact(const std::vector<AcceptedTerminal>& accepted, std::string_view serial,
                         std::string_view address) {
  const AcceptedTerminal* terminal = find_accepted(accepted, serial);
  return terminal && (!terminal->address || *terminal->address == address);
}

void accept_terminal(db::Connection& conn, std::string_view serial, const std::optional<std::string>& address) {
  auto serials = accepted_serials(conn);
  if (std::find(serials.begin(), serials.end(), serial) == serials.end()) serials.emplace_back(serial);
  set_app_meta(conn, kAcceptedKey, nlohmann::json(serials).dump());
  store_address(conn, serial, address);
}

bool admit_terminal(db::Connection& conn, std::string_view serial, std::string_view peer_ip) {
  const auto accepted = accepted_terminals(conn);
  const AcceptedTerminal* terminal = find_accepted(accepted, serial);
  if (!terminal || peer_ip.empty()) return false;
  if (terminal->address) return *terminal->address == peer_ip;
  store_address(conn, serial, std::string(peer_ip));
  return true;
}

int64_t count_waiting_terminals(db::Connection& conn) {
  const auto accepted = accepted_terminals(conn);
  int64_t waiting = 0;
  auto s = db::statement(conn, "SELECT serial_number, COALESCE(last_ip, '') FROM devices");
  while (s.executeStep()) {
    if (!is_accepted_contact(accepted, db::text(s, 0), db::text(s, 1))) ++waiting;
  }
  return waiting;
}

void keep_acceptance_of_registered(db::Connection& conn) {
  if (!read_app_meta(conn, kAcceptedKey)) {
    set_app_meta(conn, kAcceptedKey, nlohmann::json(registered_serials(conn)).dump());
  }
}

}  // namespace ombrelin::terminals
