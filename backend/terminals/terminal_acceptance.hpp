#pragma once
// Which terminals an owner or manager accepted, and the address each was
// accepted from. Any host on the gym's network can reach the gateway and
// name any serial, so a terminal's punches, polls and results count only
// when its serial is accepted and the request comes from that address.
// Callers hold the database lock.
//
// The accepted serials live in app_meta `accepted_terminals` as a JSON array
// (data from before that key treats every registered terminal as accepted);
// their addresses in `terminal_addresses` as a JSON object from serial to
// address. A terminal accepted before addresses were kept has none until
// its next request, which binds it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql.hpp"

namespace ombrelin::terminals {

struct AcceptedTerminal {
  std::string serial;
  std::optional<std::string> address;  // none until bound
};

// Every accepted terminal (the registered ones while no list is kept).
std::vector<AcceptedTerminal> accepted_terminals(db::Connection& conn);

// Whether the serial is accepted, wherever its requests come from.
bool is_accepted_serial(const std::vector<AcceptedTerminal>& accepted, std::string_view serial);

// Whether a request from `address` speaks for the accepted terminal: its
// serial is accepted and the address is the accepted one (any address while
// none is bound).
bool is_accepted_contact(const std::vector<AcceptedTerminal>& accepted, std::string_view serial,
                         std::string_view address);

// Accepts the serial as coming from `address`, replacing an earlier one;
// without an address the terminal's next request binds it.
void accept_terminal(db::Connection& conn, std::string_view serial, const std::optional<std::string>& address);

// For the terminal handlers: whether this request's data may count. An
// accepted terminal without an address is bound to this one now.
bool admit_terminal(db::Connection& conn, std::string_view serial, std::string_view peer_ip);

// Registered terminals waiting for acceptance: never accepted, or last heard
// from another address than the one they were accepted from.
int64_t count_waiting_terminals(db::Connection& conn);

// Before a new terminal joins, the terminals registered so far keep the
// acceptance they had while no list was kept.
void keep_acceptance_of_registered(db::Connection& conn);

}  // namespace ombrelin::terminals
