#pragma once
// A whole application on a fresh data folder, with a recording shell, for
// tests that go through the dispatcher like the pages do.

#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/application.hpp"
#include "gateway/handlers.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

namespace testing_support {

// A password hash sign-in can verify, of no password anybody types, at the
// cheapest cost Argon2 allows: a restore refuses an owner nobody could sign
// in as.
inline constexpr const char* kUnknownPasswordHash =
    "$argon2id$v=19$m=8,t=1,p=1$dGVzdHNhbHR0ZXN0c2FsdA$dGVzdGhhc2h0ZXN0aGFzaA";

class TestApp {
 public:
  // Opens (and migrates) the database in a new temp folder. The gateway is
  // not started unless asked.
  explicit TestApp(bool start_gateway = false);
  ~TestApp();

  // Shuts the application down and gives up the data folder, which stays
  // (for another program to open); only data_dir() is of use afterwards.
  void close();

  ombrelin::Application& app() { return *app_; }
  ombrelin::AppState& state() { return app_->state(); }
  FakeShell& shell() { return shell_; }
  const std::filesystem::path& data_dir() const { return dir_.path(); }
  // A folder of its own beside the data folder, for the files a user
  // chooses (backups, exports).
  const std::filesystem::path& chosen_dir() const { return chosen_.path(); }
  ombrelin::db::DbHandle::Locked db() { return app_->state().db->lock(); }

  // Calls a command through the dispatcher and waits for its answer.
  ombrelin::Answer call(const std::string& name, const nlohmann::json& args = nlohmann::json::object());
  // The parsed result; fails the test when the call failed.
  nlohmann::ordered_json ok(const std::string& name, const nlohmann::json& args = nlohmann::json::object());
  // The error text; fails the test when the call succeeded.
  std::string err(const std::string& name, const nlohmann::json& args = nlohmann::json::object());

  // Writes a finished gym (tenant, branch, setup keys) straight into the
  // database, without going through first-run setup.
  void seed_gym(const std::string& gym_name = "Iron Temple", const std::string& currency = "LKR");
  // Inserts a staff account (password hash is a placeholder) and answers its id.
  std::string add_user(const std::string& role, const std::string& username,
                       const std::string& status = "ACTIVE");
  // Puts a user of that role in the session slot (seeding the gym and the
  // user when needed) and answers the user's id.
  std::string sign_in_as(const std::string& role);
  void sign_out();

 private:
  TempDir dir_;
  TempDir chosen_;
  FakeShell shell_;
  std::unique_ptr<ombrelin::Application> app_;
  std::optional<std::string> tenant_id_;
  std::optional<std::string> branch_id_;
};

}  // namespace testing_support

namespace ombrelin::gateway {

// The handshake as the running gateway answers it, for the application
// under test.
inline GatewayReply handle_terminal_handshake(Application& app, const std::string& peer_ip, const QueryMap& query) {
  return handle_terminal_handshake(*app.state().db, *app.state().gateway, app.shell(), peer_ip, query);
}

}  // namespace ombrelin::gateway
