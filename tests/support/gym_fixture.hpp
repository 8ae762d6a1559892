#pragma once
// Members, plans, fingerprint links and a running gateway on a loopback port,
// for the attendance and gateway tests. Rows are written straight into the
// database.

#include <chrono>
#include <functional>
#include <string>

#include "state/gateway_control.hpp"
#include "support/hang_guard.hpp"
#include "support/terminal_simulator.hpp"
#include "support/test_app.hpp"

namespace testing_support {

std::string add_member(TestApp& t, const std::string& full_name, const std::string& member_code,
                       const std::string& status = "ACTIVE");
void add_plan(TestApp& t, const std::string& member_id, const std::string& start_date, const std::string& end_date,
              const std::string& status = "ACTIVE");
void link_member_number(TestApp& t, const std::string& member_id, const std::string& number,
                        const std::string& fingerprint_status = "LINKED");
void link_staff_number(TestApp& t, const std::string& user_id, const std::string& number,
                       const std::string& fingerprint_status = "LINKED");

// Listens on 127.0.0.1 only, with short waits between bind attempts.
void use_loopback_gateway(TestApp& t, std::chrono::milliseconds bind_retry_step = std::chrono::milliseconds(20));
// Sets the gym up when needed, stores a free port, starts the gateway on the
// loopback address and answers the port once it listens.
uint16_t start_gateway(TestApp& t);

// The id of the devices row of a serial.
std::string device_id(TestApp& t, const std::string& serial);
// The overview row of a serial as the machines screen gets it (needs a
// signed-in owner, manager or front desk); null when it is not listed.
nlohmann::ordered_json overview_row(TestApp& t, const std::string& serial);
// The address the machines screen shows the terminal waiting at; empty when
// it is not waiting.
std::string shown_address(TestApp& t, const std::string& serial);
// A terminal that has shaken hands and that the owner accepted at the
// address shown (leaves the owner signed in).
TerminalSimulator accepted_terminal(TestApp& t, uint16_t port, const std::string& serial,
                                    TerminalSimulator::Options options = {});

ombrelin::GatewayStatus gateway_status(TestApp& t);
// Polls the condition until it holds or the limit passes; answers whether it held.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = kHangGuard);

// The gym of tests/fixtures/export_gym.sql (rows in every table) in the
// fresh data folder, with its owner signed in.
void load_fixture_gym(TestApp& t);

// COUNT(*) of a query.
int64_t count_rows(TestApp& t, const std::string& sql);

}  // namespace testing_support
