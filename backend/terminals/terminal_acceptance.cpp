/*
 * Stores the accepted serials and their bound addresses as JSON text under two app_meta keys and
 * builds the AcceptedList from both. The gateway keeps that list in GatewayControl:
 * current_accepted reads and caches it when none is held, and share_accepted replaces it after a
 * change. accept_terminal rewrites both keys, after which share_accepted has to run for the
 * gateway to go by the new binding.
 */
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
  // Parsing without exceptions yields a discarded value on malformed text, which is not an object
  // and so falls back to the empty map.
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

AcceptedList accepted_terminals(db::Connection& conn) {
  const auto addresses = stored_addresses(conn);
  auto serials = accepted_serials(conn);
  std::vector<AcceptedTerminal> bound;
  for (const auto& serial : serials) {
    const auto it = addresses.find(serial);
    // A serial whose address is missing, not a string or empty stays on the accepted list but is
    // left out of the bound ones.
    if (it == addresses.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) continue;
    bound.push_back({serial, it->get<std::string>()});
  }
  return AcceptedList(std::move(serials), std::move(bound));
}

std::shared_ptr<const AcceptedList> current_accepted(GatewayControl& control, db::Connection& conn) {
  uint64_t version = 0;
  {
    std::lock_guard lock(control.mutex);
    if (control.accepted) return control.accepted;
    version = control.accepted_version;
  }
  auto list = std::make_shared<const AcceptedList>(accepted_terminals(conn));
  // Read on a connection that may not see a change shared meanwhile: kept
  // only when nothing was shared since.
  std::lock_guard lock(control.mutex);
  // If accepted_version moved or another list was stored meanwhile, this list still answers the
  // caller but is not cached.
  if (control.accepted_version == version && !control.accepted) control.accepted = list;
  return list;
}

void share_accepted(GatewayControl& control, db::Connection& conn) {
  set_accepted_terminals(control, std::make_shared<const AcceptedList>(accepted_terminals(conn)));
}

void accept_terminal(db::Connection& conn, std::string_view serial, std::string_view address) {
  auto serials = accepted_serials(conn);
  // A serial already listed is not added twice; only its address is replaced below.
  if (std::find(serials.begin(), serials.end(), serial) == serials.end()) serials.emplace_back(serial);
  set_app_meta(conn, kAcceptedKey, nlohmann::json(serials).dump());
  auto addresses = stored_addresses(conn);
  addresses[std::string(serial)] = std::string(address);
  set_app_meta(conn, kAddressesKey, addresses.dump());
}

}  // namespace ombrelin::terminals
