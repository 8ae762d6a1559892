// Where the log is copied into the database file: never inside one of the
// writer's commits (a flush of the file, which a busy disk can stretch to
// seconds while a terminal and the desk wait), always beside it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "backup/database_copy.hpp"
#include "backup/temporary_copy.hpp"
#include "db/database.hpp"
#include "gateway/handlers.hpp"
#include "support/file_layer_shim.hpp"
#include "support/file_size_watch.hpp"
#include "support/gym_fixture.hpp"
#include "support/hang_guard.hpp"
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

using testing_support::kHangGuard;

// A terminal that waits for its answer for as long as the hang guard.
testing_support::TerminalSimulator::Options patient_terminal() {
  testing_support::TerminalSimulator::Options options;
  options.patience = std::chrono::duration_cast<std::chrono::seconds>(kHangGuard);
  return options;
}

// A read of the desk that stays on its snapshot until it is let go.
db::ReaderPool::Lease snapshot_held(TestApp& t) {
  auto lease = t.state().db->read();
  db::scalar_integer(*lease, "SELECT COUNT(*) FROM sqlite_schema");
  return lease;
}

// Punches of numbers nobody has, one second apart, for the next upload.
void punch_unknown_numbers(testing_support::TerminalSimulator& terminal, int lines, int day) {
  for (int i = 0; i < lines; ++i) {
    char time[32];
    std::snprintf(time, sizeof time, "2024-05-%02d %02d:%02d:%02d", day, i / 3600, i / 60 % 60, i % 60);
    terminal.punch(std::to_string(70'000 + i), time);
  }
}

std::uintmax_t log_size(TestApp& t) {
  std::error_code missing;
  const auto size = fs::file_size(t.data_dir() / (std::string(db::kDatabaseFileName) + "-wal"), missing);
  return missing ? 0 : size;
}

int64_t stored_lines(TestApp& t) { return testing_support::count_rows(t, "SELECT COUNT(*) FROM device_events"); }

// Runs `then` each time the database file, opened while it lives, has been
// flushed: a copy of the log beside the writer flushes the file it copied
// into before it notes how far it copied. (The writer's and the readers'
// connections, opened before, are left alone.)
class AfterDatabaseSyncs {
 public:
  explicit AfterDatabaseSyncs(std::function<void()> then)
      : then_(std::move(then)),
        layer_("after-database-syncs", [](const char* name, sqlite3_file* file, const auto& open) {
          const int rc = open();
          if (rc == SQLITE_OK && file->pMethods && name && std::string_view(name).ends_with(db::kDatabaseFileName)) {
            std::lock_guard lock(mutex_);
            if (!real_) {
              real_ = file->pMethods;
              wrapped_ = *real_;
              wrapped_.xSync = &AfterDatabaseSyncs::sync;
            }
            if (file->pMethods == real_) file->pMethods = &wrapped_;
          }
          return rc;
        }) {
    std::lock_guard lock(mutex_);
    current_ = this;
  }
  ~AfterDatabaseSyncs() {
    std::lock_guard lock(mutex_);
    current_ = nullptr;
  }
  AfterDatabaseSyncs(const AfterDatabaseSyncs&) = delete;
  AfterDatabaseSyncs& operator=(const AfterDatabaseSyncs&) = delete;

 private:
  // Files opened meanwhile may be used after the instance: what they need
  // outlives it.
  static int sync(sqlite3_file* file, int flags) {
    const int rc = real_->xSync(file, flags);
    std::lock_guard lock(mutex_);
    if (current_) current_->then_();
    return rc;
  }
  inline static std::mutex mutex_;
  inline static const sqlite3_io_methods* real_ = nullptr;
  inline static sqlite3_io_methods wrapped_{};
  inline static AfterDatabaseSyncs* current_ = nullptr;
  std::function<void()> then_;
  testing_support::FileLayerShim layer_;  // last: registered once the rest is there
};

}  // namespace

// Uploads back to back, each stored in many steps, from members with
// a fingerprint (every line a check-in and a raw punch, in indexes all over
// the file). The log is started again from its beginning while they run and
// after each: it neither grows from one upload to the next nor stays large
// once they are answered.
TEST(Checkpoints, TheLogStartsAgainFromItsBeginningDuringAndAfterUploads) {
  constexpr int kMembers = 500;
  constexpr int kUploads = 6;
  constexpr int kLinesPerUpload = 10'000;
  TestApp t;
  const uint16_t port = testing_support::start_gateway(t);
  auto terminal = testing_support::accepted_terminal(t, port, "SIM1", patient_terminal());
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
    EXPECT_TRUE(testing_support::wait_until([&] { return log.size_now() <= 16 * kMiB; }, kHangGuard))
        << log.size_now() / kMiB << " MiB left in the log once the upload was answered";
  }
  EXPECT_EQ(testing_support::count_rows(t, "SELECT COUNT(*) FROM attendance"), kUploads * kLinesPerUpload);
}

// The desk saves while the log is being copied beside an upload's steps:
// the copy is whole as far as it saw, yet the log has gained the save
// since. Only the upload's own start of the log again (which copies the few
// pages gained) keeps the log near its size; SQLite itself starts it again
// only at a commit that finds nothing left to copy.
TEST(Checkpoints, TheLogStartsAgainDuringAnUploadWhileTheDeskSavesDuringEachCopy) {
  constexpr int kLines = 55'000;
  TestApp t;
  const uint16_t port = testing_support::start_gateway(t);
  auto terminal = testing_support::accepted_terminal(t, port, "SIM1", patient_terminal());
  punch_unknown_numbers(terminal, kLines, 6);
  testing_support::FileSizeWatch log(t.data_dir() / (std::string(db::kDatabaseFileName) + "-wal"));
  std::atomic<bool> uploading{true};
  std::atomic<int> saves{0};
  {
    AfterDatabaseSyncs desk([&] {
      if (!uploading) return;
      auto writer = t.db();
      db::execute(*writer, "INSERT OR REPLACE INTO app_meta(key, value) VALUES ('desk_note', ?1)",
                  std::to_string(++saves));
    });
    ASSERT_EQ(terminal.upload().body, "OK");
    uploading = false;
  }
  EXPECT_GE(saves.load(), 1) << "the log was never copied during the upload";
  const auto during = log.take_largest();
  EXPECT_LE(during, db::DbHandle::kLogPagesBeforeRestart * 4096ull * 3 / 2) << during / kMiB << " MiB";
  EXPECT_EQ(stored_lines(t), kLines);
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

// The copy asked after an upload's last step cannot take the log while the
// desk reads an older snapshot: it is made, and the log started again, once
// that read ends, with nothing else asking for it.
TEST(Checkpoints, TheLastCheckpointOfAnUploadIsMadeOnceTheReadInItsWayEnds) {
  TestApp t;
  const uint16_t port = testing_support::start_gateway(t);
  auto terminal = testing_support::accepted_terminal(t, port, "SIM1", patient_terminal());
  {
    auto reading = snapshot_held(t);
    punch_unknown_numbers(terminal, 2'000, 1);
    ASSERT_EQ(terminal.upload().body, "OK");
    // The copy asked at the answer has run and could not take the log.
    ASSERT_TRUE(testing_support::wait_until([&] { return t.state().db->log_owed(); }, kHangGuard));
    EXPECT_GT(log_size(t), 0u);
  }
  EXPECT_TRUE(testing_support::wait_until([&] { return log_size(t) == 0; }, kHangGuard))
      << log_size(t) / kMiB << " MiB left in the log after the read ended";
  EXPECT_EQ(stored_lines(t), 2'000);
}

// A read that stays on its snapshot keeps the log from being copied and
// started again. An upload adds nothing to a log at its bound until the
// read ends, then stores its lines and the log starts again.
TEST(Checkpoints, AnUploadAddsNothingToALogAtItsBoundWhileAReadHoldsIt) {
  TestApp t;
  const uint16_t port = testing_support::start_gateway(t);
  auto terminal = testing_support::accepted_terminal(t, port, "SIM1", patient_terminal());
  auto reading = std::make_optional(snapshot_held(t));
  // Past the bound in pages, whatever each page's header adds to the file.
  const auto bound = static_cast<std::uintmax_t>(db::DbHandle::kLogPagesLimit) * 4096 + 8 * kMiB;
  while (log_size(t) < bound) {
    auto writer = t.db();
    fill_the_log(*writer);
  }
  punch_unknown_numbers(terminal, 3 * ombrelin::gateway::AttlogUpload::kLinesPerStep, 2);
  // Each try to copy the log opens the database file. A commit above may
  // have asked for a copy or two of its own; the rest are the upload's.
  std::atomic<int> copies_tried{0};
  testing_support::FileLayerShim counting("counting-copies", [&](const char* name, sqlite3_file*, const auto& open) {
    if (name && std::string_view(name).ends_with(db::kDatabaseFileName)) ++copies_tried;
    return open();
  });
  auto upload = std::async(std::launch::async, [&terminal] { return terminal.upload(); });
  // The upload has found the log at its bound a few times over, and waits.
  ASSERT_TRUE(testing_support::wait_until(
      [&] { return copies_tried >= 5 || upload.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
      kHangGuard));
  EXPECT_EQ(stored_lines(t), 0) << "steps went on into a log at its bound";
  EXPECT_NE(upload.wait_for(std::chrono::seconds(0)), std::future_status::ready);

  reading.reset();
  ASSERT_EQ(upload.wait_for(kHangGuard), std::future_status::ready);
  EXPECT_EQ(upload.get().body, "OK");
  EXPECT_EQ(stored_lines(t), 3 * static_cast<int64_t>(ombrelin::gateway::AttlogUpload::kLinesPerStep));
  EXPECT_TRUE(testing_support::wait_until([&] { return log_size(t) == 0; }, kHangGuard))
      << log_size(t) / kMiB << " MiB left in the log after the upload";
}

// Behind a read on an older snapshot the copy beside an upload's steps
// takes only part of the log; it is tried again once the log has grown,
// not at every step (each try opens the file and may flush it).
TEST(Checkpoints, ACopyCutShortByAReadIsNotTriedAgainAtEveryStep) {
  TestApp t;
  const uint16_t port = testing_support::start_gateway(t);
  auto terminal = testing_support::accepted_terminal(t, port, "SIM1", patient_terminal());
  constexpr int kSteps = 40;
  punch_unknown_numbers(terminal, kSteps * static_cast<int>(ombrelin::gateway::AttlogUpload::kLinesPerStep), 3);
  {
    auto reading = snapshot_held(t);
    while (log_size(t) < static_cast<std::uintmax_t>(db::DbHandle::kLogPagesBeforeRestart) * 4096 + 8 * kMiB) {
      auto writer = t.db();
      fill_the_log(*writer);
    }
    std::atomic<int> opened{0};
    testing_support::FileLayerShim counting("counting-opens", [&](const char* name, sqlite3_file*, const auto& open) {
      if (name && std::string_view(name).ends_with(db::kDatabaseFileName)) ++opened;
      return open();
    });
    ASSERT_EQ(terminal.upload().body, "OK");
    EXPECT_LT(opened.load(), kSteps / 3) << "copies tried during the upload's " << kSteps << " steps";
  }
  EXPECT_TRUE(testing_support::wait_until([&] { return log_size(t) == 0; }, kHangGuard));
}

// A checkpoint asked while one runs is asked again once that one has run:
// the last ask (an upload's end) is never lost.
TEST(Checkpoints, ACheckpointAskedWhileOneRunsIsAskedAgainAfterIt) {
  TempDir dir;
  db::DbHandle handle(db::open_database(dir.path() / db::kDatabaseFileName));
  int asked = 0;
  handle.checkpoint_aside_when_log_grows([&asked] { ++asked; });
  handle.ask_checkpoint();
  ASSERT_EQ(asked, 1);
  {
    // Asked from inside the checkpoint, as it opens the file.
    bool asked_inside = false;
    testing_support::FileLayerShim asking("asking-inside", [&](const char*, sqlite3_file*, const auto& open) {
      if (!asked_inside) {
        asked_inside = true;
        handle.ask_checkpoint();
      }
      return open();
    });
    handle.checkpoint_aside();
    ASSERT_TRUE(asked_inside);
  }
  EXPECT_EQ(asked, 2) << "the ask made while the checkpoint ran was dropped";
  handle.checkpoint_aside();
  EXPECT_EQ(asked, 2) << "asked again with nothing asked meanwhile";
}

// A backup to a drive that hangs is written from a copy of the snapshot in
// the data folder: while the drive hangs an upload is stored and the log
// starts again; once the drive comes back the backup holds what the
// snapshot held.
TEST(Checkpoints, ABackupToADriveThatHangsHoldsNeitherTheLogNorAnUpload) {
  TestApp t;
  const uint16_t port = testing_support::start_gateway(t);
  auto terminal = testing_support::accepted_terminal(t, port, "SIM1", patient_terminal());
  punch_unknown_numbers(terminal, 1'000, 4);
  ASSERT_EQ(terminal.upload().body, "OK");

  std::unique_ptr<backup::TemporaryCopy> staged;
  {
    auto reading = snapshot_held(t);
    staged = backup::snapshot_into_data_folder(*reading, t.data_dir());
  }
  ASSERT_TRUE(staged);
  std::promise<void> drive_back;
  std::promise<void> hanging;
  const fs::path target = t.chosen_dir() / "usb" / "copy.db";
  auto copy = std::async(std::launch::async, [&, hung = false]() mutable {
    backup::backup_copy_to(staged->path(), target, t.data_dir(), [&] {
      if (std::exchange(hung, true)) return;
      hanging.set_value();
      drive_back.get_future().wait();
    });
  });
  hanging.get_future().wait();

  punch_unknown_numbers(terminal, 2'000, 5);
  EXPECT_EQ(terminal.upload().body, "OK");
  EXPECT_TRUE(testing_support::wait_until([&] { return log_size(t) == 0; }, kHangGuard))
      << log_size(t) / kMiB << " MiB left in the log while the drive hangs";

  drive_back.set_value();
  ASSERT_EQ(copy.wait_for(kHangGuard), std::future_status::ready);
  copy.get();
  db::Connection backup_file(target.string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(db::scalar_integer(backup_file, "SELECT COUNT(*) FROM device_events"), 1'000);
}

// The desk reads one call after another while uploads run back to back:
// each read holds its snapshot for a moment. The log stays within its
// bound throughout and is started again after each upload.
TEST(Checkpoints, TheLogStaysWithinItsBoundWhileTheDeskReadsDuringUploads) {
  TestApp t;
  const uint16_t port = testing_support::start_gateway(t);
  auto terminal = testing_support::accepted_terminal(t, port, "SIM1", patient_terminal());
  testing_support::FileSizeWatch log(t.data_dir() / (std::string(db::kDatabaseFileName) + "-wal"));
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  auto desk = [&] {
    while (!done) {
      auto lease = t.state().db->read();
      db::scalar_integer(*lease, "SELECT COUNT(*) FROM device_events");
      ++reads;
    }
  };
  std::thread first_desk(desk);
  std::thread second_desk(desk);
  const auto bound = static_cast<std::uintmax_t>(db::DbHandle::kLogPagesLimit) * 4096 + 8 * kMiB;
  for (int upload = 0; upload < 3; ++upload) {
    SCOPED_TRACE("upload " + std::to_string(upload + 1));
    punch_unknown_numbers(terminal, 20'000, 10 + upload);
    EXPECT_EQ(terminal.upload().body, "OK");
    const auto during = log.take_largest();
    EXPECT_LE(during, bound) << during / kMiB << " MiB";
    EXPECT_TRUE(testing_support::wait_until([&] { return log.size_now() <= 16 * kMiB; }, kHangGuard))
        << log.size_now() / kMiB << " MiB left in the log once the upload was answered";
  }
  done = true;
  first_desk.join();
  second_desk.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(stored_lines(t), 60'000);
}
