// An automatic copy counts only once checked whole: damage where start-up
// does not look never takes the place of a good copy, and the owner is told
// which copy to go back to.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/data_folder_lock.hpp"
#include "backend/gym_fixtures.hpp"
#include "backup/auto_backup.hpp"
#include "backup/backup_folder.hpp"
#include "backup/temporary_copy.hpp"
#include "db/database.hpp"
#include "db/meta.hpp"
#include "support/fake_shell.hpp"
#include "support/test_app.hpp"

using namespace ombrelin;
using namespace testing_support;
namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using nlohmann::ordered_json;

namespace {

constexpr auto kDay = std::chrono::hours(24);
// 2026-06-01T08:00:00Z: the first start of each gym below.
const Clock::time_point kFirstDay = Clock::from_time_t(1'780'300'800);

// A set-up gym with `members` members, its folder given up for the starts
// below; the TestApp keeps the folder.
void add_members(TestApp& t, int members) {
  t.sign_in_as("OWNER");
  for (int i = 0; i < members; ++i) gym_fixtures::add_member(t, "Member number " + std::to_string(i));
  t.close();
}

// One start of the program at `now`, its copy checked: what app_status said.
ordered_json start_at(const fs::path& data, Clock::time_point now) {
  FakeShell shell;
  Application app(shell, {.show_windows = false, .worker_threads = 1});
  app.open(DataFolderLock::take(data, "backend_tests"), now);
  app.finish_backup_check();
  std::promise<Answer> answered;
  auto answer = answered.get_future();
  dispatch(app, "app_status", nlohmann::json::object(), [&answered](Answer a) { answered.set_value(std::move(a)); });
  const Answer status = answer.get();
  app.shutdown();
  EXPECT_TRUE(status.ok) << status.json;
  return ordered_json::parse(status.json);
}

std::vector<fs::path> automatic_copies(const fs::path& data) {
  std::vector<fs::path> listing;
  for (const auto& entry : fs::directory_iterator(backup::backups_folder(data))) listing.push_back(entry.path());
  return prune_auto_backups(listing);
}

std::string quick_check(const fs::path& copy) {
  db::Connection conn(copy.string(), SQLite::OPEN_READONLY);
  return db::text(db::query_row(conn, "PRAGMA quick_check"), 0);
}

std::string good_copy_named(const fs::path& copy) { return "The newest good copy on this PC is " + copy.string() + ", saved "; }

}  // namespace

// The members' root page overwritten: start-up's own look at the state
// tables finds nothing, sign-in works, and each daily start copies the file.
TEST(CheckedAutoBackup, FifteenDailyStartsOverDamageKeepTheGoodCopyAndSaySo) {
  TestApp t;
  add_members(t, 500);
  const fs::path data = t.data_dir();
  const fs::path database = data / db::kDatabaseFileName;

  EXPECT_EQ(start_at(data, kFirstDay)["backupWarning"], nullptr);
  const auto before = automatic_copies(data);
  ASSERT_EQ(before.size(), 1u);
  const fs::path good = before.front();

  gym_fixtures::scramble_root_page(database, "members", 0);
  for (int day = 1; day <= 15; ++day) {
    SCOPED_TRACE("day " + std::to_string(day));
    const auto status = start_at(data, kFirstDay + day * kDay);
    EXPECT_EQ(status["databaseProblem"], nullptr);
    EXPECT_EQ(status["setupComplete"], true);
    ASSERT_TRUE(status["backupWarning"].is_string()) << status.dump();
    const std::string warning = status["backupWarning"].get<std::string>();
    EXPECT_EQ(warning.rfind("The gym database may be damaged: today's automatic backup failed its check and was "
                            "not kept. " + good_copy_named(good),
                            0),
              0u)
        << warning;
  }

  EXPECT_EQ(automatic_copies(data), before);
  EXPECT_EQ(quick_check(good), "ok");
  // Nothing of the failed copies is left behind, nor their notes.
  EXPECT_EQ(names_in(backup::backups_folder(data)), std::vector<std::string>{good.filename().string()});
  EXPECT_FALSE(fs::exists(backup::temporary_file_notes(data)));
  // The next start still tries, since no copy has counted since.
  {
    db::Connection conn(database.string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(read_app_meta(conn, "last_auto_backup"), utc_timestamp(kFirstDay));
  }
}

// Damage start-up does not look at, in a table's pages or only in an index's
// entries (which quick_check alone passes): no copy of it counts, the good
// one stays, the owner is told.
TEST(CheckedAutoBackup, NoCopyOfDamageStartUpDoesNotSeeCounts) {
  struct Case {
    std::string where;
    std::string object;
    int64_t offset;
  };
  const Case cases[] = {
      {"members' root page header", "members", 0},
      {"members' last rows", "members", -64},
      {"an index's entries", "idx_members_name", -48},
      {"an index's header", "idx_members_phone", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    TestApp t;
    add_members(t, 120);
    const fs::path data = t.data_dir();
    ASSERT_EQ(start_at(data, kFirstDay)["backupWarning"], nullptr);
    const auto before = automatic_copies(data);
    ASSERT_EQ(before.size(), 1u);

    gym_fixtures::scramble_root_page(data / db::kDatabaseFileName, c.object, c.offset);
    const auto status = start_at(data, kFirstDay + kDay);
    EXPECT_EQ(status["databaseProblem"], nullptr);
    ASSERT_TRUE(status["backupWarning"].is_string()) << status.dump();
    EXPECT_NE(status["backupWarning"].get<std::string>().find(good_copy_named(before.front())), std::string::npos);
    EXPECT_EQ(automatic_copies(data), before);
  }
}

TEST(CheckedAutoBackup, WithNoGoodCopyTheWarningSaysSo) {
  TestApp t;
  add_members(t, 120);
  const fs::path data = t.data_dir();
  gym_fixtures::scramble_root_page(data / db::kDatabaseFileName, "members", 0);
  const auto status = start_at(data, kFirstDay);
  ASSERT_TRUE(status["backupWarning"].is_string()) << status.dump();
  EXPECT_NE(status["backupWarning"].get<std::string>().find(
                "There is no good copy of it in " + backup::backups_folder(data).string() + "."),
            std::string::npos);
  EXPECT_TRUE(automatic_copies(data).empty());
}

// A clock set back names the new copy older than those on disk: it is still
// the newest good one and stays; the oldest of the rest makes room.
TEST(CheckedAutoBackup, PruningNeverRemovesTheCopyJustMade) {
  TestApp t;
  add_members(t, 10);
  const fs::path data = t.data_dir();
  for (int day = 0; day < 14; ++day) start_at(data, kFirstDay + day * kDay);
  const auto later = automatic_copies(data);
  ASSERT_EQ(later.size(), 14u);

  {
    // The stored time now lies ahead: the copy is made due by hand.
    db::Connection conn((data / db::kDatabaseFileName).string(), SQLite::OPEN_READWRITE);
    set_app_meta(conn, "last_auto_backup", "not a time");
  }
  const auto status = start_at(data, kFirstDay - 30 * kDay);
  EXPECT_EQ(status["backupWarning"], nullptr);
  const auto now = automatic_copies(data);
  ASSERT_EQ(now.size(), 14u);
  EXPECT_EQ(now.front().filename().string(), "auto-" + backup::local_stamp(kFirstDay - 30 * kDay) + ".db");
  EXPECT_EQ(std::vector<fs::path>(now.begin() + 1, now.end()), std::vector<fs::path>(later.begin() + 1, later.end()));
}

// The warning and the stored time speak of the data the copy was made of: a
// restore meanwhile keeps the time its own data brought and lapses the
// warning.
TEST(CheckedAutoBackup, ACopyCheckedAfterARestoreDoesNotSpeakForTheRestoredData) {
  TestApp t;
  t.seed_gym();
  auto pending = make_auto_backup(*t.state().db, t.data_dir(), kFirstDay);
  ASSERT_TRUE(pending.has_value());
  const fs::path target = pending->copy.target;
  t.state().db->note_replaced();
  EXPECT_EQ(check_auto_backup(std::move(*pending), *t.state().db, t.data_dir()), std::nullopt);
  EXPECT_EQ(quick_check(target), "ok");
  {
    auto conn = t.db();
    EXPECT_FALSE(read_app_meta(*conn, "last_auto_backup").has_value());
  }

  t.state().backup_warning.set("The gym database may be damaged.", t.state().db->replacements());
  t.sign_in_as("OWNER");
  EXPECT_EQ(t.ok("app_status")["backupWarning"], "The gym database may be damaged.");
  t.state().db->note_replaced();
  EXPECT_EQ(t.ok("app_status")["backupWarning"], nullptr);
}

// While the day's copy is checked it lies under its temporary name: the
// folder's listing shows it only once it counts.
TEST(CheckedAutoBackup, ACopyUnderItsCheckIsNotListed) {
  TestApp t;
  t.sign_in_as("OWNER");
  auto pending = make_auto_backup(*t.state().db, t.data_dir(), kFirstDay);
  ASSERT_TRUE(pending.has_value());
  const fs::path target = pending->copy.target;
  const fs::path unchecked = pending->copy.file->path();
  // A companion the check's connection might leave beside it.
  std::ofstream(unchecked.string() + "-journal").flush();
  ASSERT_TRUE(fs::exists(unchecked));
  EXPECT_EQ(t.ok("list_auto_backups"), nlohmann::json::array());

  EXPECT_EQ(check_auto_backup(std::move(*pending), *t.state().db, t.data_dir()), std::nullopt);
  const auto listed = t.ok("list_auto_backups");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["path"], target.string());
}
