// The disk: a finished copy is on it before it is named; with the data
// folder's disk full, copies to another drive still work, what a killed copy
// left is still found, and a start says the disk is full.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "backend/gym_fixtures.hpp"
#include "backup/temporary_copy.hpp"
#include "db/database.hpp"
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

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A set-up gym on the small disk that has started once since its setup.
fs::path gym_on(const SmallDisk& disk) {
  const fs::path data = disk.path() / "data";
  EXPECT_EQ(run_driver(data.string(), {gym_fixtures::driver_setup()}).exit_code, 0);
  EXPECT_EQ(run_driver(data.string(), {gym_fixtures::driver_request("app_status")}).exit_code, 0);
  return data;
}

}  // namespace

TEST(FullDataDisk, BackupAndExportToAnotherDiskSucceed) {
  SmallDisk disk(kDiskBytes);
  REQUIRE_SMALL_DISK(disk);
  const fs::path data = gym_on(disk);
  TempDir usb;
  auto driver = start_driver(data.string());
  ASSERT_NE(driver->request(gym_fixtures::driver_login()).find("\"ok\""), std::string::npos);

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
