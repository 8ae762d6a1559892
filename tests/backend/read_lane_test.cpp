// Commands on the read lane run beside the writer: while something holds the
// writer's lock in the middle of its transaction (a terminal's upload holds
// it for each step of its lines), every one of them still answers, from
// what was committed.

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/command_table.hpp"
#include "attendance/card_code.hpp"
#include "support/gym_fixture.hpp"
#include "support/test_app.hpp"

using namespace ombrelin;
using namespace testing_support;
using nlohmann::json;

namespace {

// Only against a hang: a command that waits for the writer gets this long,
// then the writer lets go so that the test can end and name it.

// Holds the writer's lock on a thread of its own, inside a transaction that
// has renamed the gym and never commits, until released.
class HeldWriter {
 public:
  explicit HeldWriter(TestApp& t) {
    holder_ = std::thread([this, &t] {
      auto conn = t.db();
      db::Transaction tx(*conn);
      db::execute(*conn, "UPDATE tenant SET name = ?1", "Half-written");
      std::unique_lock lock(mutex_);
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
  }
  ~HeldWriter() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
    holder_.join();
  }
  HeldWriter(const HeldWriter&) = delete;
  HeldWriter& operator=(const HeldWriter&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
  std::thread holder_;
};

}  // namespace

TEST(ReadLane, EveryReadingCommandAnswersWhileTheWriterIsHeld) {
  TestApp t;
  load_fixture_gym(t);
  const std::string export_path = (t.chosen_dir() / "export.zip").string();
  const std::string backup_path = (t.chosen_dir() / "copy.db").string();
  // Arguments for the reading commands that need any.
  const std::map<std::string, json> arguments = {
      {"export_data", {{"path", export_path}}},
      {"create_backup", {{"path", backup_path}}},
      {"startup_report", {{"stage", "WORKSPACE"}}},
      {"get_member", {{"id", "m-0002"}}},
      {"get_receipt", {{"paymentId", "pay-1"}}},
      {"verify_receipt", {{"code", "R-000001"}}},
      {"staff_attendance_month", {{"month", "2024-05"}}},
      {"get_payroll_month_rules", {{"period", "2024-05"}}},
      {"get_payroll_run", {{"id", "pr-1"}}},
  };
  // The gym's signing key is damaged: the first receipt looked up makes a new
  // one on the writer (the command table says so); every later one reads.
  t.ok("get_receipt", {{"paymentId", "pay-1"}});

  std::vector<std::string> waited;
  std::map<std::string, nlohmann::ordered_json> answers;
  std::optional<HeldWriter> held(std::in_place, t);
  for (const CommandSpec& spec : command_table()) {
    if (spec.lane != Lane::Readers) continue;
    const std::string name(spec.name);
    json args = json::object();
    if (auto given = arguments.find(name); given != arguments.end()) args = given->second;
    for (const ArgSpec& arg : spec.args) {
      if (arg.required && !args.contains(arg.key)) ADD_FAILURE() << name << " needs its " << arg.key << " here";
    }
    if (!held) held.emplace(t);
    auto answer = std::async(std::launch::async, [&t, name, args] { return t.call(name, args); });
    if (answer.wait_for(kHangGuard) == std::future_status::timeout) {
      waited.push_back(name);
      held.reset();
    }
    const Answer got = answer.get();
    EXPECT_TRUE(got.ok) << name << ": " << got.json;
    if (got.ok) answers[name] = nlohmann::ordered_json::parse(got.json);
  }
  held.reset();

  EXPECT_TRUE(waited.empty()) << "waited for the writer: " << testing::PrintToString(waited);
  // What was committed, not the writer's open transaction.
  EXPECT_EQ(answers["app_status"]["gymName"], "Iron Temple");
  EXPECT_EQ(answers["get_settings"]["gymName"], "Iron Temple");
  EXPECT_EQ(answers["app_status"]["user"]["id"], "u-owner");
  // The export's own audit row follows once the writer is free.
  ASSERT_TRUE(answers["export_data"].is_object());
  const std::string export_id = answers["export_data"]["exportId"];
  EXPECT_TRUE(wait_until([&] {
    auto conn = t.db();
    return db::scalar_integer(*conn,
                              "SELECT COUNT(*) FROM audit_log WHERE action = 'EXPORT' AND entity = 'database' "
                              "AND entity_id = ?1 AND details = ?2 AND user_id = 'u-owner'",
                              export_id, export_path) == 1;
  }));
  // So does the backup's.
  EXPECT_TRUE(wait_until([&] {
    auto conn = t.db();
    return db::scalar_integer(*conn,
                              "SELECT COUNT(*) FROM audit_log WHERE action = 'BACKUP' AND entity = 'database' "
                              "AND details = ?1 AND user_id = 'u-owner'",
                              backup_path) == 1;
  }));
}

// The reads that may have to record something (a member's missing card
// code, a missing receipt signing key) do it once, on the writer: callers
// who all found it missing at the same time all answer what was stored.
TEST(ReadLane, WhatAReadMustRecordIsRecordedOnceWhoeverAsksAtTheSameTime) {
  TestApp t;
  load_fixture_gym(t);
  // m-0003 has no card code, and the stored signing key is damaged.
  std::vector<std::future<Answer>> profiles;
  std::vector<std::future<Answer>> receipts;
  for (int i = 0; i < 4; ++i) {
    profiles.push_back(std::async(std::launch::async, [&t] { return t.call("get_member", {{"id", "m-0003"}}); }));
    receipts.push_back(std::async(std::launch::async, [&t] { return t.call("get_receipt", {{"paymentId", "pay-1"}}); }));
  }
  std::set<std::string> codes;
  for (auto& answer : profiles) {
    const Answer got = answer.get();
    ASSERT_TRUE(got.ok) << got.json;
    codes.insert(json::parse(got.json)["cardCode"].get<std::string>());
  }
  std::set<std::string> verifications;
  for (auto& answer : receipts) {
    const Answer got = answer.get();
    ASSERT_TRUE(got.ok) << got.json;
    verifications.insert(json::parse(got.json)["receipt"]["verification"].get<std::string>());
  }
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(verifications.size(), 1u);
  {
    auto conn = t.db();
    EXPECT_EQ(db::text(db::query_row(*conn, "SELECT card_code FROM members WHERE id = 'm-0003'"), 0),
              *codes.begin());
    EXPECT_EQ(
        db::text(db::query_row(*conn, "SELECT value FROM app_meta WHERE key = 'receipt_signing_key'"), 0).size(), 44u);
  }
  // One who found no code in what it read and reaches the writer after the
  // code was issued keeps that code.
  EXPECT_EQ(attendance::card_code_or_issue(*t.db(), "m-0003"), *codes.begin());
  // The code printed from any of those answers checks out.
  EXPECT_EQ(t.ok("verify_receipt", {{"code", *verifications.begin()}})["outcome"], "VERIFIED");
}
