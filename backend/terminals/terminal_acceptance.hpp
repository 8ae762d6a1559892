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

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql.hpp"
#include "state/gateway_control.hpp"
#include "state/accepted_list.hpp"

namespace ombrelin::terminals {

// The accepted list and the addresses, read from the database now.
AcceptedList accepted_terminals(db::Connection& conn);

// The list the gateway's requests go by: read once after each change and
// shared until the next. `conn` is read only when the gateway holds none
// yet; under the writer's lock the answer includes every committed change.
std::shared_ptr<const AcceptedList> current_accepted(GatewayControl& control, db::Connection& conn);
// Hands the list to the gateway after a change; call it under the writer's
// lock, once the change is committed.
void share_accepted(GatewayControl& control, db::Connection& conn);

// Accepts the serial as coming from `address`, replacing an earlier binding.
void accept_terminal(db::Connection& conn, std::string_view serial, std::string_view address);

// Serials on the accepted list, bound or not: these are never dropped.
std::vector<std::string> accepted_serials(db::Connection& conn);

}  // namespace ombrelin::terminals
