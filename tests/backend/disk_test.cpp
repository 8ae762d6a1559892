// The disk: a finished copy is on it before it is named; with the data
// folder's disk full, copies to another drive still work, what a killed copy
// left is still found, and a start says the disk is full.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "backend/gym_fixtures.hpp"
#include "backup/disk_full.hpp"
#include "backup/temporary_copy.hpp"
#include "core/error.hpp"
#include "db/database.hpp"
#include "db/sql.hpp"
#include "support/killed_while.hpp"
#include "support/process.hpp"
#include "support/small_disk.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

using namespace ombrelin;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kDiskBytes = 16 << 20;

#define REQUIRE_SMALL_DISK(disk) \
  if (!(disk).usable()) GTEST_SKIP() << "cannot make a small disk here (" << (disk).why_not() << "); see bench/full_disk.sh"

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A set-up gym on the small disk that has started once since its setup.
fs::path gym_on(const SmallDisk& disk) {
  const fs::path data = disk.path() / "data";
  EXPECT_EQ(run_driver(data.string(), {gym_fixtures::driver_setup()}).exit_code, 0);
  EXPECT_EQ(run_driver(data.string(), {gym_fixtures::driver_request("app_status")}).exit_code, 0);
  return data;
}

// The driver on that gym, signed in as its owner.
std::unique_ptr<RunningProcess> signed_in_driver(const fs::path& data) {
  auto driver = start_driver(data.string());
  EXPECT_NE(driver->request(gym_fixtures::driver_login()).find("\"ok\""), std::string::npos);
  return driver;
}

}  // namespace

TEST(FullDataDisk, BackupAndExportToAnotherDiskSucceed) {
  SmallDisk disk(kDiskBytes);
  REQUIRE_SMALL_DISK(disk);
  const fs::path data = gym_on(disk);
  TempDir usb;
  auto driver = signed_in_driver(data);

  for (const auto& [command, name] : {std::pair{"create_backup", "gym.db"}, std::pair{"export_data", "gym.zip"}}) {
    // Whatever the program's log gave back since.
    disk.fill();
    ASSERT_EQ(disk.free_bytes(), 0u) << command;
    const std::string answer = driver->request(gym_fixtures::driver_request(command, {{"path", (usb / name).string()}}));
    EXPECT_EQ(answer.find("{\"ok\""), 0u) << command << ": " << answer;
    EXPECT_TRUE(fs::is_regular_file(usb / name)) << command;
  }
  EXPECT_EQ(names_in(usb.path()), (std::vector<std::string>{"gym.db", "gym.zip"}));
  EXPECT_TRUE(names_in(backup::temporary_file_notes(data)).empty());
  // Their notes were in the reserved space: nothing of them is left there
  // for a later start to read.
  EXPECT_EQ(read_bytes(backup::reserved_note_space(data)).find_first_not_of('\0'), std::string::npos);
}

TEST(FullDataDisk, EveryCopyOfOneRunToAnotherDiskSucceeds) {
  // More copies than there are reserved notes, one after the other.
  SmallDisk disk(kDiskBytes);
  REQUIRE_SMALL_DISK(disk);
  const fs::path data = gym_on(disk);
  TempDir usb;
  auto driver = signed_in_driver(data);
  disk.fill();
  for (int copy = 1; copy <= 12; ++copy) {
    const fs::path target = usb / ("gym-" + std::to_string(copy) + ".db");
    const std::string answer = driver->request(gym_fixtures::driver_request("create_backup", {{"path", target.string()}}));
    EXPECT_EQ(answer.find("{\"ok\""), 0u) << copy << ": " << answer;
  }
  EXPECT_EQ(names_in(usb.path()).size(), 12u);
}

using testing_support::killed_while;

TEST(FullDataDisk, CopiesKilledTogetherAreAllRemovedAtTheNextStart) {
  SmallDisk disk(kDiskBytes);
  REQUIRE_SMALL_DISK(disk);
  const fs::path data = disk.path() / "data";
  fs::create_directories(data);
  backup::reserve_note_space(data);
  TempDir usb;
  const fs::path usb_folder = fs::canonical(usb.path());
  disk.fill();

  killed_while([&](const std::function<void()>& die) {
    backup::TemporaryCopy backup_copy(usb_folder / "gym.db", data);
    backup::TemporaryCopy export_copy(usb_folder / "gym.zip", data);
    std::ofstream(backup_copy.path(), std::ios::binary) << "half a copy";
    std::ofstream(export_copy.path(), std::ios::binary) << "half an export";
    die();
  });
  ASSERT_EQ(names_in(usb_folder).size(), 2u) << "the copies were not begun";

  backup::remove_noted_temporary_files(data);
  EXPECT_TRUE(names_in(usb_folder).empty());
}

// A noted file the start cannot remove (here: something mounted on it) keeps
// its note, wherever the note lies, and goes at a later start.
TEST(FullDataDisk, ANotedFileTheStartCannotRemoveIsRemovedByALaterOne) {
  for (const bool full : {false, true}) {
    SmallDisk disk(kDiskBytes);
    REQUIRE_SMALL_DISK(disk);
    const fs::path data = disk.path() / "data";
    fs::create_directories(data);
    backup::reserve_note_space(data);
    TempDir usb;
    const fs::path usb_folder = fs::canonical(usb.path());
    if (full) disk.fill();
    killed_while([&](const std::function<void()>& die) {
      backup::TemporaryCopy copy(usb_folder / "gym.db", data);
      std::ofstream(copy.path(), std::ios::binary) << "half a copy";
      die();
    });
    const auto left = names_in(usb_folder);
    ASSERT_EQ(left.size(), 1u) << full;
    const fs::path file = usb_folder / left[0];
    ASSERT_EQ(::mount(file.c_str(), file.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);

    backup::remove_noted_temporary_files(data);
    EXPECT_EQ(names_in(usb_folder), left) << full;
    ::umount2(file.c_str(), MNT_DETACH);
    backup::remove_noted_temporary_files(data);
    EXPECT_TRUE(names_in(usb_folder).empty()) << full;
    EXPECT_TRUE(names_in(backup::temporary_file_notes(data)).empty()) << full;
  }
}

TEST(FullDataDisk, ACopyThatCannotBeNotedSaysTheDataDiskIsFull) {
  // The space kept for notes, gone or never to be written into.
  struct Case {
    std::string name;
    std::function<void(const fs::path& reserved)> spoil;
  };
  const Case cases[] = {
      {"deleted", [](const fs::path& reserved) { fs::remove(reserved); }},
      {"a link",
       [](const fs::path& reserved) {
         fs::rename(reserved, reserved.string() + ".moved");
         fs::create_symlink(reserved.string() + ".moved", reserved);
       }},
      {"a FIFO",
       [](const fs::path& reserved) {
         fs::remove(reserved);
         ASSERT_EQ(::mkfifo(reserved.c_str(), 0600), 0);
       }},
  };
  for (const auto& c : cases) {
    SmallDisk disk(kDiskBytes);
    REQUIRE_SMALL_DISK(disk);
    const fs::path data = gym_on(disk);
    TempDir usb;
    auto driver = signed_in_driver(data);
    c.spoil(backup::reserved_note_space(data));
    disk.fill();

    const auto answer =
        nlohmann::json::parse(driver->request(gym_fixtures::driver_request("create_backup", {{"path", (usb / "gym.db").string()}})));
    EXPECT_EQ(answer.value("err", ""), "The disk that holds " + data.string() +
                                          " is full, so the copy could not be noted there. Free some space on it and "
                                          "try again.")
        << c.name << ": " << answer.dump();
    EXPECT_TRUE(names_in(usb.path()).empty()) << c.name;
  }
}

TEST(FullDataDisk, WithEveryReservedNoteHeldTheNextCopySaysTheDataDiskIsFull) {
  SmallDisk disk(kDiskBytes);
  REQUIRE_SMALL_DISK(disk);
  const fs::path data = disk.path() / "data";
  fs::create_directories(data);
  backup::reserve_note_space(data);
  TempDir usb;
  disk.fill();
  std::vector<std::unique_ptr<backup::TemporaryCopy>> held;
  for (int i = 0; i < 8; ++i) held.push_back(std::make_unique<backup::TemporaryCopy>(usb / "gym.db", data));

  try {
    backup::TemporaryCopy ninth(usb / "gym.db", data);
    ADD_FAILURE() << "a ninth copy was begun without a note";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "The disk that holds " + data.string() +
                               " is full, so the copy could not be noted there. Free some space on it and try again.");
  }
  EXPECT_EQ(names_in(usb.path()).size(), 8u);
}

TEST(FullDataDisk, WhatACopyKilledHalfWayLeftIsRemovedAtTheNextStart) {
  SmallDisk disk(kDiskBytes);
  REQUIRE_SMALL_DISK(disk);
  const fs::path data = gym_on(disk);
  TempDir usb;
  const fs::path usb_folder = fs::canonical(usb.path());
  disk.fill();

  // Killed after the copy had begun, as a program killed half-way is: no
  // destructor runs.
  const pid_t child = ::fork();
  if (child == 0) {
    backup::TemporaryCopy file(usb_folder / "gym.db", data);
    std::ofstream(file.path(), std::ios::binary) << "half a copy";
    ::kill(::getpid(), SIGKILL);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  ASSERT_EQ(names_in(usb_folder).size(), 1u) << "the copy was not begun";

  // The next start finds it although the disk is still full.
  backup::remove_noted_temporary_files(data);
  EXPECT_TRUE(names_in(usb_folder).empty());
  // The note is cleared: a start after it removes nothing more.
  std::ofstream(usb_folder / "gym.db", std::ios::binary) << "the user's";
  backup::remove_noted_temporary_files(data);
  EXPECT_EQ(names_in(usb_folder), std::vector<std::string>{"gym.db"});
}

TEST(FullDataDisk, AStartWithNoRoomSaysTheDiskIsFull) {
  SmallDisk disk(kDiskBytes);
  REQUIRE_SMALL_DISK(disk);
  const fs::path data = gym_on(disk);
  disk.fill();
  ASSERT_EQ(disk.free_bytes(), 0u);

  const auto start = run_driver(data.string(), {gym_fixtures::driver_request("app_status")});
  EXPECT_NE(start.exit_code, 0);
  EXPECT_EQ(start.err.rfind("error while running Ombrelin Zorivar: ", 0), 0u) << start.err;
  EXPECT_NE(start.err.find("No space left on device"), std::string::npos) << start.err;
  EXPECT_EQ(start.err.find("disk I/O error"), std::string::npos) << start.err;
}

namespace {

#ifndef SYS_cachestat
#define SYS_cachestat 451
#endif

// Pages of the file the kernel holds that are not on disk yet (dirty or
// being written); none where the kernel cannot tell or keeps files in
// memory only.
std::optional<uint64_t> pages_not_on_disk(const fs::path& path) {
  struct statfs fs_info {};
  constexpr long kTmpfs = 0x01021994;
  if (::statfs(path.c_str(), &fs_info) != 0 || fs_info.f_type == kTmpfs) return std::nullopt;
  struct {
    uint64_t offset, length;
  } whole_file{0, 0};
  struct {
    uint64_t cached, dirty, writeback, evicted, recently_evicted;
  } pages{};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const long rc = ::syscall(SYS_cachestat, fd, &whole_file, &pages, 0);
  ::close(fd);
  if (rc != 0) return std::nullopt;
  return pages.dirty + pages.writeback;
}

}  // namespace

TEST(FinishedCopies, ABackupAndAnExportAreOnDiskWhenTheyAreNamed) {
  TestApp t;
  t.sign_in_as("OWNER");
  for (const auto& [command, name] : {std::pair{"create_backup", "gym.db"}, std::pair{"export_data", "gym.zip"}}) {
    const fs::path target = t.chosen_dir() / name;
    t.ok(command, {{"path", target.string()}});
    const auto unwritten = pages_not_on_disk(target);
    if (!unwritten) GTEST_SKIP() << "the kernel does not tell which pages of a file are on disk";
    EXPECT_EQ(*unwritten, 0u) << command;
  }
}

// A copy or a restore asks whether what stopped it was a full disk. However
// the failure reaches it (SQLite's own code, the system's error, or the
// AppError either became on its way, which keeps only its text), a full disk
// or quota is taken for one, and nothing else is.
TEST(FullDisk, AFullDiskIsKnownWhicheverLayerReportsIt) {
  TempDir dir;
  // A database that may not grow: SQLite's own "full" at the next insert.
  db::Connection capped((dir.path() / "capped.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  capped.exec("CREATE TABLE t(b BLOB)");
  db::scalar_integer(capped, "PRAGMA max_page_count = 3");
  const auto fill_capped = [&capped] { capped.exec("INSERT INTO t VALUES (randomblob(100000))"); };
  const auto system_error = [](int code) {
    return [code] { throw fs::filesystem_error("cannot write the copy", "/media/usb/gym.db", std::error_code(code, std::generic_category())); };
  };
  // As an error made on one thread reaches the code that reports it.
  const auto as_app_error = [](std::function<void()> fail) {
    return [fail] {
      try {
        fail();
      } catch (...) {
        throw current_exception_as_app_error();
      }
    };
  };
  const struct {
    const char* name;
    std::function<void()> fail;
    bool full;
  } cases[] = {
      {"SQLite: database or disk is full", fill_capped, true},
      {"SQLite's full, as an AppError", as_app_error(fill_capped), true},
      {"No space left on device", system_error(ENOSPC), true},
      {"No space left on device, as an AppError", as_app_error(system_error(ENOSPC)), true},
      {"Disk quota exceeded", system_error(EDQUOT), true},
      {"Disk quota exceeded, as an AppError", as_app_error(system_error(EDQUOT)), true},
      {"no room for a copy's note", [&dir] { throw backup::NoteDiskFull(dir.path()); }, true},
      {"Permission denied", system_error(EACCES), false},
      {"Permission denied, as an AppError", as_app_error(system_error(EACCES)), false},
      {"Input/output error, as an AppError", as_app_error(system_error(EIO)), false},
      {"a message that only quotes the text", [] { throw AppError::msg("No space left on device"); }, false},
  };
  for (const auto& c : cases) {
    bool thrown = false;
    try {
      c.fail();
    } catch (...) {
      thrown = true;
      EXPECT_EQ(backup::handling_disk_full(), c.full) << c.name << ": " << current_exception_as_app_error().display();
    }
    EXPECT_TRUE(thrown) << c.name;
  }
}
