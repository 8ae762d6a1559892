/*
 * Builds test scenarios on a TestApp. It writes members, plans and fingerprint links straight into
 * its database, starts the gateway on a loopback port and drives terminals through handshake and
 * owner acceptance. Most helpers open their own connection from t.db() for each call. The gateway
 * helpers go through the app state's gateway control and the command calls of t.ok.
 */
#include "support/gym_fixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "db/gym.hpp"
#include "core/ids.hpp"
#include "core/clock.hpp"
#include "db/meta.hpp"
#include "gateway/lifecycle.hpp"
#include "state/guards.hpp"

namespace testing_support {
namespace {

// Seeds the gym and reads back its tenant and branch, so each helper below can be called on a
// fresh app.
ombrelin::TenantBranch gym(TestApp& t) {
  t.seed_gym();
  auto conn = t.db();
  return ombrelin::current_tenant_branch(*conn);
}

void link_number(TestApp& t, const std::string& table, const std::string& column, const std::string& person,
                 const std::string& number, const std::string& status) {
  const auto g = gym(t);
  auto conn = t.db();
  const auto now = ombrelin::now_timestamp();
  // Table and column names are spliced into the SQL text, so only the fixed names from the two
  // callers below reach it. device_serial is always NULL here.
  ombrelin::db::execute(*conn,
                        "INSERT INTO " + table + "(id, tenant_id, branch_id, " + column +
                            ", device_user_id, device_serial, fingerprint_status, created_at, updated_at) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, NULL, ?6, ?7, ?7)",
                        ombrelin::new_id(), g.tenant_id, g.branch_id, person, number, status, now);
}

}  // namespace

std::string add_member(TestApp& t, const std::string& full_name, const std::string& member_code,
                       const std::string& status) {
  const auto g = gym(t);
  auto conn = t.db();
  const auto id = ombrelin::new_id();
  const auto now = ombrelin::now_timestamp();
  // joined_at is fixed, and card_code is not written.
  ombrelin::db::execute(*conn,
                        "INSERT INTO members(id, tenant_id, branch_id, member_code, full_name, status, joined_at, "
                        "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, '2024-01-01', ?7, ?7)",
                        id, g.tenant_id, g.branch_id, member_code, full_name, status, now);
  return id;
}

void add_plan(TestApp& t, const std::string& member_id, const std::string& start_date, const std::string& end_date,
              const std::string& status) {
  const auto g = gym(t);
  auto conn = t.db();
  const auto now = ombrelin::now_timestamp();
  // Package, price and currency are constants. The caller supplies both dates.
  ombrelin::db::execute(*conn,
                        "INSERT INTO member_subscriptions(id, tenant_id, branch_id, member_id, package_name, price, "
                        "currency, start_date, end_date, status, created_at, updated_at) "
                        "VALUES (?1, ?2, ?3, ?4, 'Monthly', 5000, 'LKR', ?5, ?6, ?7, ?8, ?8)",
                        ombrelin::new_id(), g.tenant_id, g.branch_id, member_id, start_date, end_date, status, now);
}

void link_member_number(TestApp& t, const std::string& member_id, const std::string& number,
                        const std::string& fingerprint_status) {
  link_number(t, "biometric_mappings", "member_id", member_id, number, fingerprint_status);
}

void link_staff_number(TestApp& t, const std::string& user_id, const std::string& number,
                       const std::string& fingerprint_status) {
  link_number(t, "staff_device_users", "user_id", user_id, number, fingerprint_status);
}

void use_loopback_gateway(TestApp& t, std::chrono::milliseconds bind_retry_step) {
  auto& control = *t.state().gateway;
  // Writes the listen settings under the control's mutex. They take effect on the next gateway
  // start.
  std::lock_guard lock(control.mutex);
  control.listen.address = "127.0.0.1";
  control.listen.bind_retry_step = bind_retry_step;
}

uint16_t start_gateway(TestApp& t) {
  t.seed_gym();
  use_loopback_gateway(t);
  // Picks a port first, then stores it as gateway_port so the restarted gateway reads it.
  const uint16_t port = free_loopback_port();
  {
    auto conn = t.db();
    ombrelin::set_app_meta(*conn, "gateway_port", std::to_string(port));
  }
  t.app().restart_gateway();
  // Succeeds only when the running gateway reports this very port, not merely that it is running.
  const bool listening = wait_until([&] {
    auto status = gateway_status(t);
    return status.state == "RUNNING" && status.port == port;
  });
  // EXPECT rather than ASSERT, so the port is still returned. The status message is printed with
  // the failure.
  EXPECT_TRUE(listening) << gateway_status(t).message;
  return port;
}

std::string device_id(TestApp& t, const std::string& serial) {
  auto conn = t.db();
  auto row = ombrelin::db::query_row(*conn, "SELECT id FROM devices WHERE serial_number = ?1", serial);
  return ombrelin::db::text(row, 0);
}

nlohmann::ordered_json overview_row(TestApp& t, const std::string& serial) {
  const auto overview = t.ok("gateway_overview");
  for (const auto& device : overview["devices"]) {
    if (device["serialNumber"] == serial) return device;
  }
  // A null JSON value marks a serial absent from the overview.
  return nullptr;
}

std::string shown_address(TestApp& t, const std::string& serial) {
  const auto row = overview_row(t, serial);
  // An empty string stands for a row that is missing or whose waitingIp is not a string.
  return row.is_object() && row["waitingIp"].is_string() ? row["waitingIp"].get<std::string>() : std::string();
}

TerminalSimulator accepted_terminal(TestApp& t, uint16_t port, const std::string& serial,
                                    TerminalSimulator::Options options) {
  TerminalSimulator terminal(port, serial, options);
  // The handshake must answer 200 before the device row exists to be accepted. The owner sign-in
  // then authorizes accept_device.
  EXPECT_EQ(terminal.handshake().status, 200);
  t.sign_in_as("OWNER");
  t.ok("accept_device", {{"id", device_id(t, serial)}, {"address", shown_address(t, serial)}});
  return terminal;
}

ombrelin::GatewayStatus gateway_status(TestApp& t) { return ombrelin::gateway_status(*t.state().gateway); }

// Checks the condition every 5 ms. A final check after the deadline counts a condition that became
// true at the last moment, so a zero limit makes a single check.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

void load_fixture_gym(TestApp& t) {
  // Reads the whole script as raw bytes from the fixtures folder set at build time.
  std::ifstream in(std::filesystem::path(OMBRELIN_TEST_FIXTURES) / "export_gym.sql", std::ios::binary);
  const std::string script(std::istreambuf_iterator<char>(in), {});
  auto conn = t.db();
  conn->exec(script);
  // Signs in the user whose id is "u-owner" in the loaded data.
  ombrelin::set_session(t.state(), ombrelin::load_session_user(*conn, "u-owner"));
}

// The query must yield a single integer, such as a COUNT(*).
int64_t count_rows(TestApp& t, const std::string& sql) {
  auto conn = t.db();
  return ombrelin::db::scalar_integer(*conn, sql);
}

}  // namespace testing_support
