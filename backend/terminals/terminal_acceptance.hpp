#pragma once
// Which terminals an owner or manager accepted, and the address each is
// bound to. Any host on the gym's network can reach the gateway and name
// any serial, so a terminal's punches, polls and results count only when
// its serial is accepted and the request comes from its bound address.
// Callers hold the database lock.
//
// The accepted serials live in app_meta `accepted_terminals` as a JSON array,
// their addresses in `terminal_addresses` as a JSON object from serial to
// address. Opening the data binds every terminal registered before either
// key existed to the address it was recorded at; an accepted serial that
// has no address counts as waiting until it is accepted again.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql.hpp"

namespace ombrelin::terminals {

struct AcceptedTerminal {
  std::string serial;
  std::string address;
};

// Every accepted terminal that is bound to an address.
std::vector<AcceptedTerminal> accepted_terminals(db::Connection& conn);

// Whether the serial is accepted and bound, wherever a request comes from.
bool is_accepted_serial(const std::vector<AcceptedTerminal>& accepted, std::string_view serial);

// Whether a request from `address` speaks for the accepted terminal.
bool is_accepted_contact(const std::vector<AcceptedTerminal>& accepted, std::string_view serial,
                         std::string_view address);

// The address the serial is bound to, if it is accepted.
const AcceptedTerminal* find_accepted(const std::vector<AcceptedTerminal>& accepted, std::string_view serial);

// Accepts the serial as coming from `address`, replacing an earlier binding.
void accept_terminal(db::Connection& conn, std::string_view serial, std::string_view address);

// Serials on the accepted list, bound or not: these are never dropped.
std::vector<std::string> accepted_serials(db::Connection& conn);

// Every accepted and bound terminal: serial to address.
std::map<std::string, std::string> accepted_bindings(db::Connection& conn);

// For the terminal handlers: whether this request's data may count.
bool admit_terminal(db::Connection& conn, std::string_view serial, std::string_view peer_ip);

}  // namespace ombrelin::terminals
