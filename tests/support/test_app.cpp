/*
 * Wraps a whole application on a fresh temp data folder for tests that go through the dispatcher.
 * The constructor opens the data folder under its lock and starts the gateway only when asked.
 * call turns the asynchronous dispatch into a blocking call through a promise, and ok and err add
 * test expectations on top of it. seed_gym writes the tenant, branch and setup keys once, and
 * add_user and sign_in_as call it first, so tests need not seed in any order. close may run more
 * than once, and the destructor calls it.
 */
#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include "core/ids.hpp"
#include "core/clock.hpp"
#include "db/meta.hpp"
#include "state/guards.hpp"

namespace testing_support {

using nlohmann::json;
using nlohmann::ordered_json;

TestApp::TestApp(bool start_gateway) {
  app_ = std::make_unique<ombrelin::Application>(shell_, ombrelin::Application::Options{.show_windows = false,
                                                                                       .worker_threads = 2});
  // Tests never listen beyond this machine, even when a command restarts
  // the gateway on its stored port.
  app_->state().gateway->listen.address = "127.0.0.1";
  app_->open(ombrelin::DataFolderLock::take(dir_.path(), "backend_tests"));
  if (start_gateway) app_->start_gateway();
}

TestApp::~TestApp() { close(); }

void TestApp::close() {
  if (!app_) return;
  app_->shutdown();
  app_.reset();
}

ombrelin::Answer TestApp::call(const std::string& name, const json& args) {
  std::promise<ombrelin::Answer> answered;
  auto answer = answered.get_future();
  // The callback captures the promise by reference, so call must not return before it is set;
  // get() blocks until then.
  ombrelin::dispatch(*app_, name, args, [&answered](ombrelin::Answer a) { answered.set_value(std::move(a)); });
  return answer.get();
}

ordered_json TestApp::ok(const std::string& name, const json& args) {
  auto answer = call(name, args);
  EXPECT_TRUE(answer.ok) << name << " failed: " << answer.json;
  // On failure the test records the failure and receives a null JSON value instead of an
  // exception.
  return answer.ok ? ordered_json::parse(answer.json) : ordered_json();
}

std::string TestApp::err(const std::string& name, const json& args) {
  auto answer = call(name, args);
  EXPECT_FALSE(answer.ok) << name << " succeeded: " << answer.json;
  // The error text comes as a JSON string, so it is parsed and then read as a std::string.
  return answer.ok ? std::string() : json::parse(answer.json).get<std::string>();
}

void TestApp::seed_gym(const std::string& gym_name, const std::string& currency) {
  // A set tenant_id_ marks the gym as seeded, so a later call with another name or currency does
  // nothing.
  if (tenant_id_) return;
  auto conn = db();
  tenant_id_ = ombrelin::new_id();
  branch_id_ = ombrelin::new_id();
  const auto now = ombrelin::now_timestamp();
  // ?4 binds the same timestamp to both created_at and updated_at.
  ombrelin::db::execute(*conn,
                        "INSERT INTO tenant(id, name, owner_name, currency, created_at, updated_at) "
                        "VALUES (?1, ?2, 'Owner', ?3, ?4, ?4)",
                        *tenant_id_, gym_name, currency, now);
  ombrelin::db::execute(*conn,
                        "INSERT INTO branch(id, tenant_id, name, timezone, created_at, updated_at) "
                        "VALUES (?1, ?2, 'Main branch', 'Asia/Colombo', ?3, ?3)",
                        *branch_id_, *tenant_id_, now);
  ombrelin::set_app_meta(*conn, "setup_complete", "1");
  ombrelin::set_app_meta(*conn, "gateway_port", "3000");
  ombrelin::set_app_meta(*conn, "duplicate_scan_window_minutes", "2");
  ombrelin::set_app_meta(*conn, "allow_manual_checkin", "1");
}

std::string TestApp::add_user(const std::string& role, const std::string& username, const std::string& status) {
  seed_gym();
  auto conn = db();
  const auto id = ombrelin::new_id();
  const auto now = ombrelin::now_timestamp();
  ombrelin::db::execute(*conn,
                        "INSERT INTO users(id, tenant_id, branch_id, full_name, username, email, role, password_hash, "
                        "status, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10)",
                        id, *tenant_id_, *branch_id_, "Test " + username, username, username + "@test-app.invalid",
                        role, kUnknownPasswordHash, status, now);
  return id;
}

std::string TestApp::sign_in_as(const std::string& role) {
  std::string username = role;
  // The username is the role in lower case, so "OWNER" gives "owner".
  for (auto& c : username) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string id;
  {
    seed_gym();
    auto conn = db();
    auto existing = ombrelin::db::query_optional_row(*conn, "SELECT id FROM users WHERE username = ?1", username);
    if (existing) id = ombrelin::db::text(*existing, 0);
  }
  if (id.empty()) id = add_user(role, username);
  // This writes the session directly, with no password check.
  ombrelin::set_session(state(), ombrelin::SessionUser{id, "Test " + username, username, role});
  return id;
}

void TestApp::sign_out() { ombrelin::set_session(state(), std::nullopt); }

}  // namespace testing_support
