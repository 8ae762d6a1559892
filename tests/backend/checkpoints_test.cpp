// Where the log is copied into the database file: never inside one of the
// writer's commits (a flush of the file, which a busy disk can stretch to
// seconds while a terminal and the desk wait), always beside it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <latch>
#include <thread>

#include "db/database.hpp"
#include "support/file_size_watch.hpp"
#include "support/gym_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using namespace ombrelin;
using testing_support::TempDir;
using testing_support::TestApp;

namespace {

// One commit that leaves the log at well over the pages that ask for a
// checkpoint (some 1,500 pages of 4 KiB).
void fill_the_log(db::Connection& writer) {
  writer.exec("CREATE TABLE IF NOT EXISTS filler(b BLOB)");
  writer.exec("INSERT INTO filler(b) VALUES (randomblob(6 * 1024 * 1024))");
}

bool grows_within(const fs::path& file, std::uintmax_t above, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (fs::file_size(file) > above) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

constexpr std::uintmax_t kMiB = 1u << 20;

}  // namespace

// Uploads back to back, each stored in many steps, from members with
// a fingerprint (every line a check-in and a raw punch, in indexes all over
// the file). The log is started again from its beginning while they run and
// after each: it neither grows from one upload to the next nor stays large
// once they are answered.
TEST(Checkpoints, TheLogStartsAgainFromItsBeginningDuringAndAfterUploads) {
  constexpr int kMembers = 500;
  constexpr int kUploads = 6;
  // Each well within the test terminal's patience on a busy machine.
  constexpr int kLinesPerUpload = 10'000;
  TestApp t;
  const uint16_t port = testing_support::start_gateway(t);
  auto terminal = testing_support::accepted_terminal(t, port, "SIM1");
  for (int m = 1; m <= kMembers; ++m) {
    const auto member = testing_support::add_member(t, "Member " + std::to_string(m), "M-" + std::to_string(m));
    testing_support::link_member_number(t, member, std::to_string(m));
  }
  testing_support::FileSizeWatch log(t.data_dir() / (std::string(db::kDatabaseFileName) + "-wal"));
  const auto bound = db::DbHandle::kLogPagesBeforeRestart * 4096ull * 3 / 2;

  for (int upload = 0; upload < kUploads; ++upload) {
    SCOPED_TRACE("upload " + std::to_string(upload + 1));
    // Each member every five minutes, on a day of its own per upload.
    for (int i = 0; i < kLinesPerUpload; ++i) {
      const int minute = 5 * (i / kMembers);
      char time[32];
      std::snprintf(time, sizeof time, "2024-04-%02d %02d:%02d:00", 1 + upload, minute / 60, minute % 60);
      terminal.punch(std::to_string(1 + i % kMembers), time);
    }
    ASSERT_EQ(terminal.upload().body, "OK");
    const auto during = log.take_largest();
    EXPECT_LE(during, bound) << during / kMiB << " MiB";
    EXPECT_TRUE(testing_support::wait_until([&] { return log.size_now() <= 16 * kMiB; }, std::chrono::seconds(20)))
        << log.size_now() / kMiB << " MiB left in the log once the upload was answered";
  }
  EXPECT_EQ(testing_support::count_rows(t, "SELECT COUNT(*) FROM attendance"), kUploads * kLinesPerUpload);
}

TEST(Checkpoints, ACommitThatFillsTheLogLeavesItsCopyToAReadingThread) {
  TestApp t;
  const fs::path file = t.data_dir() / db::kDatabaseFileName;
  // Every reading thread busy: the copy has to wait for one.
  constexpr std::size_t kReadThreads = Application::Options{}.db_read_threads;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::latch holding(kReadThreads);
  for (std::size_t i = 0; i < kReadThreads; ++i) {
    boost::asio::post(t.app().db_workers().readers(), [&holding, released] {
      holding.count_down();
      released.wait();
    });
  }
  holding.wait();

  const auto before = fs::file_size(file);
  {
    auto writer = t.db();
    fill_the_log(*writer);
  }
  const auto after_commit = fs::file_size(file);
  release.set_value();

  EXPECT_EQ(after_commit, before) << "the commit copied its log into the database file";
  EXPECT_TRUE(grows_within(file, before + (5u << 20), std::chrono::seconds(20)))
      << "no checkpoint copied the log once a reading thread was free";
}

// The writer asks once, and again only after that checkpoint has run.
TEST(Checkpoints, TheWriterAsksForOneCheckpointAtATime) {
  TempDir dir;
  const fs::path file = dir.path() / db::kDatabaseFileName;
  db::DbHandle handle(db::open_database(file));
  int asked = 0;
  handle.checkpoint_aside_when_log_grows([&asked] { ++asked; });

  {
    auto writer = handle.lock();
    writer->exec("CREATE TABLE small(x)");
    writer->exec("INSERT INTO small VALUES (1)");
  }
  EXPECT_EQ(asked, 0) << "a log of a few pages needs no checkpoint";

  const auto before = fs::file_size(file);
  for (int commit = 0; commit < 3; ++commit) {
    auto writer = handle.lock();
    fill_the_log(*writer);
  }
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(fs::file_size(file), before) << "a commit copied the log into the file";

  handle.checkpoint_aside();
  EXPECT_GT(fs::file_size(file), before + (15u << 20));
  {
    auto writer = handle.lock();
    fill_the_log(*writer);
  }
  EXPECT_EQ(asked, 2);
}

// A handle that closes with a full log asks for no checkpoint: the
// statistics written as the writer closes commit after the threads that
// would run it may have gone (and closing copies the log anyway).
TEST(Checkpoints, AClosingHandleAsksForNoCheckpoint) {
  TempDir dir;
  int asked = 0;
  {
    db::DbHandle handle(db::open_database(dir.path() / db::kDatabaseFileName));
    handle.checkpoint_aside_when_log_grows([&asked] { ++asked; });
    {
      db::DbHandle::CheckpointHold hold(handle);
      auto writer = handle.lock();
      fill_the_log(*writer);
      // A table looked up by its index: the close writes its statistics.
      writer->exec("CREATE TABLE looked_up(k INTEGER, v TEXT); CREATE INDEX looked_up_k ON looked_up(k);");
      writer->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                   "INSERT INTO looked_up SELECT i, 'v' FROM n");
      db::scalar_integer(*writer, "SELECT COUNT(*) FROM looked_up WHERE k = 5");
    }
  }
  EXPECT_EQ(asked, 0);
  db::Connection closed((dir.path() / db::kDatabaseFileName).string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(db::scalar_integer(closed, "SELECT COUNT(*) FROM sqlite_stat1 WHERE tbl = 'looked_up'"), 1)
      << "the close wrote no statistics: the case shows nothing";
}
