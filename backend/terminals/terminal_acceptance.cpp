#include "terminals/terminal_acceptance.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "db/meta.hpp"

namespace ombrelin::terminals {
namespace {

constexpr std::string_view kAcceptedKey = "accepted_terminals";
constexpr std::string_view kAddressesKey = "terminal_addresses";

// A stored map that does not read binds nobody: each terminal then waits to
// be accepted again.
nlohmann::json stored_addresses(db::Connection& conn) {
  const auto stored = read_app_meta(conn, kAddressesKey);
  if (!stored) return nlohmann::json::object();
  auto value = nlohmann::json::parse(*stored, nullptr, false);
  return value.is_object() ? value : nlohmann::json::object();
}

}  // namespace

// A missing or unreadable list accepts nobody rather than everybody.
std::vector<std::string> accepted_serials(db::Connection& conn) {
  std::vector<std::string> serials;
  const auto stored = read_app_meta(conn, kAcceptedKey);
  if (!stored) return serials;
  const auto value = nlohmann::json::parse(*stored, nullptr, false);
  if (!value.is_array()) return serials;
  for (const auto& item : value) {
    if (item.is_string()) serials.push_back(item.get<std::string>());
  }
  return serials;
}

std::vector<AcceptedTerminal> accepted_terminals(db::Connection& conn) {
  const auto addresses = stored_addresses(conn);
  std::vector<AcceptedTerminal> accepted;
  for (auto& serial : accepted_serials(conn)) {
    const auto it = addresses.find(serial);
    if (it == addresses.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) continue;
    accepted.push_back({std::move(serial), it->get<std::string>()});
  }
  return accepted;
}

const AcceptedTerminal* find_accepted(const std::vector<AcceptedTerminal>& accepted, std::string_view serial) {
  const auto it = std::find_if(accepted.begin(), accepted.end(),
                               [&](const AcceptedTerminal& terminal) { return terminal.serial == serial; });
  return it == accepted.end() ? nullptr : &*it;
}

bool is_accepted_serial(const std::vector<AcceptedTerminal>& accepted, std::string_view serial) {
  return find_accepted(accepted, serial) != nullptr;
}

bool is_accepted_contact(const std::vector<AcceptedTerminal>& accepted, std::string_view serial,
                         std::string_view address) {
  const AcceptedTerminal* terminal = find_accepted(accepted, serial);
  return terminal && !address.empty() && terminal->address == address;
}

void accept_terminal(db::Connection& conn, std::string_view serial, std::string_view address) {
  auto serials = accepted_serials(conn);
  if (std::find(serials.begin(), serials.end(), serial) == serials.end()) serials.emplace_back(serial);
  set_app_meta(conn, kAcceptedKey, nlohmann::json(serials).dump());
  auto addresses = stored_addresses(conn);
  addresses[std::string(serial)] = std::string(address);
  set_app_meta(conn, kAddressesKey, addresses.dump());
}

std::map<std::string, std::string> accepted_bindings(db::Connection& conn) {
  std::map<std::string, std::string> bindings;
  for (auto& terminal : accepted_terminals(conn)) bindings.emplace(std::move(terminal.serial), std::move(terminal.address));
  return bindings;
}

bool admit_terminal(db::Connection& conn, std::string_view serial, std::string_view peer_ip) {
  return is_accepted_contact(accepted_terminals(conn), serial, peer_ip);
}

}  // namespace ombrelin::terminals
