// One owner of the data folder: the lock, the refusal of a second opener (a
// real second process), the owner-only rights of the folder and what it
// holds, and the counters two connections draw from.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "app/application.hpp"
#include "app/data_dir.hpp"
#include "app/data_folder_lock.hpp"
#include "db/database.hpp"
#include "db/meta.hpp"
#include "gym_fixtures.hpp"
#include "support/fake_shell.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace db = ombrelin::db;
using ombrelin::DataFolderLock;
using nlohmann::json;
using testing_support::TempDir;

namespace {

// Reads the mode with lstat, so a symbolic link reports its own bits rather than its target's. The
// mask 07777 keeps the permission bits plus the setuid, setgid and sticky bits. A failed lstat,
// such as on a missing path, gives 0, which no expected mode in these tests equals.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Every entry below `folder`, by relative path.
std::set<std::string> listing(const fs::path& folder) {
  // A std::set, so two listings compare equal whatever order the directory walk visits entries in.
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.insert(fs::relative(entry.path(), folder).string());
  }
  return names;
}

// The exact refusal text the lock gives; pid is the process that holds the folder, not the one
// refused.
std::string in_use_message(const fs::path& folder, std::string_view holder, int pid) {
  return "The data folder " + folder.string() + " is already in use by " + std::string(holder) + " (process " +
         std::to_string(pid) + "). Only one program can use it at a time; close the other one first.";
}

// The process's file-creation mask for one test: what a user's session
// usually has, so the program's own rights are what is tested.
class Umask {
 public:
  // ::umask returns the mask it replaces; keeping it and restoring it in the destructor leaves
  // later tests with the process's usual mask. Under 022 a file opened as 0666 would come out
  // 0644, so a 0600 result shows the program set its rights itself.
  explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
  ~Umask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

}  // namespace

TEST(DataFolderLock, OneHolderAtATimeAndItsNoteNamesIt) {
  TempDir dir;
  {
    // try_take gives an empty result on refusal, while take throws an AppError.
    auto first = DataFolderLock::try_take(dir.path(), "first-program");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->folder(), dir.path());
    EXPECT_EQ(DataFolderLock::holder_of(dir.path()), "first-program");
    // The refusal holds even inside the one process that already holds the lock.
    EXPECT_FALSE(DataFolderLock::try_take(dir.path(), "second-program"));
    // A refused opener leaves the holder's note as it was.
    EXPECT_EQ(DataFolderLock::holder_of(dir.path()), "first-program");
    try {
      DataFolderLock::take(dir.path(), "second-program");
      FAIL() << "the second opener was not refused";
    } catch (const ombrelin::AppError& e) {
      // The note names this very process, hence getpid() as the holder's pid.
      EXPECT_EQ(e.display(), in_use_message(dir.path(), "first-program", ::getpid()));
    }
    // Moving the lock keeps it held.
    DataFolderLock moved = std::move(*first);
    // Resetting the moved-from optional must not release the lock that `moved` now carries.
    first.reset();
    EXPECT_FALSE(DataFolderLock::try_take(dir.path(), "second-program"));
  }
  // `moved` was destroyed at the end of the scope above, so the lock is free and the new holder
  // rewrites the note.
  auto next = DataFolderLock::try_take(dir.path(), "second-program");
  EXPECT_TRUE(next);
  EXPECT_EQ(DataFolderLock::holder_of(dir.path()), "second-program");
}

TEST(DataFolderLock, OnlyAPlainFileOfItsOwnIsTakenAsTheLock) {
  TempDir dir;
  const fs::path lock = DataFolderLock::lock_file(dir.path());
  const fs::path users_file = dir / "notes.txt";
  std::ofstream(users_file) << "a user's own notes\n";
  // The same refusal for every case below: anything but a regular file at the lock's path.
  const std::string refusal = "File error: cannot open " + lock.string() + ": it is not a regular file";

  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a link to a user's file", [&] { fs::create_symlink(users_file, lock); }},
      {"a dangling link", [&] { fs::create_symlink(dir / "nowhere", lock); }},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
      {"a folder", [&] { fs::create_directory(lock); }},
  };
  for (const auto& c : cases) {
    // remove_all deletes a link itself and not its target, so each case starts from nothing at the
    // lock's path and the user's file survives.
    fs::remove_all(lock);
    c.make();
    try {
      // For these cases try_take throws rather than returning an empty result.
      DataFolderLock::try_take(dir.path(), "program");
      ADD_FAILURE() << c.name << " was taken as the lock";
    } catch (const ombrelin::AppError& e) {
      EXPECT_EQ(e.display(), refusal) << c.name;
    }
    // A refused opener does not hang on the note either.
    EXPECT_EQ(DataFolderLock::holder_of(dir.path()), "") << c.name;
  }
  // 19 is the length of "a user's own notes\n", so the file still holds exactly what was written.
  EXPECT_EQ(fs::file_size(users_file), 19u) << "the linked file is never truncated";
  EXPECT_FALSE(fs::exists(dir / "nowhere")) << "nothing is made at a link's target";
}

TEST(DataFolderOwner, ASecondDriverIsRefusedAndTouchesNothing) {
  TempDir dir;
  const fs::path data = dir / "data";
  // start_driver leaves the first driver running as a separate process; run_driver below runs one
  // to completion.
  auto first = testing_support::start_driver(data.string());
  // The gym is set up after the first one started, so an opener would
  // now make its automatic backup.
  ASSERT_NE(first->request(gym_fixtures::driver_setup()).find(R"({"ok":)"), std::string::npos);
  // Taken once the setup has answered, so any change the second opener makes would show as a
  // difference.
  const auto before = listing(data);

  // The second driver gets two requests but must stop before serving either; that is why its
  // output is expected to be empty.
  const auto second = testing_support::run_driver(
      data.string(), {gym_fixtures::driver_request("app_status"), gym_fixtures::driver_setup()});
  EXPECT_NE(second.exit_code, 0);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err,
            "error while running Ombrelin Zorivar: " + in_use_message(data, "ombrelinctl", first->pid()) + "\n");
  EXPECT_EQ(listing(data), before);
  // A second opener that got past the lock would have made its automatic backup folder.
  EXPECT_FALSE(fs::exists(data / "backups"));

  // The owner carries on, and once it has ended the folder is free.
  EXPECT_NE(first->request(gym_fixtures::driver_request("app_status")).find(R"("setupComplete":true)"),
            std::string::npos);
  EXPECT_EQ(first->finish().exit_code, 0);
  // Only now, with the owner ended, can an opener start; it makes the automatic backup the refused
  // one did not.
  const auto after = testing_support::run_driver(data.string(), {gym_fixtures::driver_request("app_status")});
  EXPECT_EQ(after.exit_code, 0) << after.err;
  EXPECT_TRUE(fs::exists(data / "backups"));
}

TEST(DataFolderRights, ANewFolderAndDatabaseAreTheOwnersOnly) {
  Umask usual(022);
  TempDir dir;
  const fs::path data = dir / "nested" / "data";
  // The parent "nested" does not exist yet, so the driver creates the whole path.
  const auto run = testing_support::run_driver(data.string(), {gym_fixtures::driver_setup()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // 0700 although the umask of 022 alone would allow 0755.
  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_EQ(mode_of(data / "ombrelin-offline.db"), 0600u);

  // While the database is open its companions exist, with its rights.
  testing_support::FakeShell shell;
  ombrelin::Application app(shell, {.show_windows = false, .worker_threads = 1});
  app.open(DataFolderLock::take(data, "backend_tests"));
  for (const char* name : {"ombrelin-offline.db", "ombrelin-offline.db-wal", "ombrelin-offline.db-shm",
                           "instance.lock", "backups"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(data / name));
    // The backups folder is expected at 0700 and every file at 0600.
    EXPECT_EQ(mode_of(data / name), std::string_view(name) == "backups" ? 0700u : 0600u);
  }
  for (const auto& copy : fs::directory_iterator(data / "backups")) EXPECT_EQ(mode_of(copy.path()), 0600u);
  app.shutdown();
}

TEST(DataFolderRights, WhatAnOlderVersionLeftOpenIsTightenedAtStartUp) {
  Umask usual(022);
  TempDir dir;
  const fs::path data = dir / "data";
  const fs::path outside = dir / "outside.txt";
  fs::create_directories(data / "backups");
  {
    // The scope closes this connection before the rights are loosened and the application opens
    // the file.
    auto conn = db::open_database(data / "ombrelin-offline.db");
    db::run_migrations(*conn);
  }
  for (const char* name : {"ombrelin-offline.db-wal", "ombrelin-offline.db-shm", "instance.lock",
                           "backups/auto-20240101-080000.db", "backups/before-restore-20240101-090000.db"}) {
    // Empty files are enough here, since only their rights are checked.
    std::ofstream(data / name).close();
  }
  std::ofstream(outside).close();
  // A link inside backups that points outside the data folder; its target's rights must survive
  // the start.
  fs::create_symlink(outside, data / "backups" / "linked.db");
  const struct {
    fs::path path;
    fs::perms before;
    unsigned after;
  } entries[] = {
      {data, fs::perms(0755), 0700},
      {data / "ombrelin-offline.db", fs::perms(0644), 0600},
      {data / "ombrelin-offline.db-wal", fs::perms(0644), 0600},
      {data / "ombrelin-offline.db-shm", fs::perms(0664), 0600},
      {data / "instance.lock", fs::perms(0644), 0600},
      {data / "backups", fs::perms(0775), 0700},
      {data / "backups" / "auto-20240101-080000.db", fs::perms(0644), 0600},
      {data / "backups" / "before-restore-20240101-090000.db", fs::perms(0640), 0600},
      // Someone else's file behind a link is not ours to change.
      {outside, fs::perms(0644), 0644},
  };
  // fs::permissions follows links, and no entry names the link itself, so only the target's mode
  // is set here.
  for (const auto& e : entries) fs::permissions(e.path, e.before, fs::perm_options::replace);

  // Checked while the data is open: the companions exist only then.
  testing_support::FakeShell shell;
  ombrelin::Application app(shell, {.show_windows = false, .worker_threads = 1});
  app.open(DataFolderLock::take(data, "backend_tests"));
  for (const auto& e : entries) EXPECT_EQ(mode_of(e.path), e.after) << e.path;
  app.shutdown();
}

TEST(SequenceCounter, TwoConnectionsDrawingAtOnceNeverGetTheSameNumber) {
  TempDir dir;
  const fs::path file = dir / "ombrelin-offline.db";
  {
    auto conn = db::open_database(file);
    db::run_migrations(*conn);
  }
  constexpr int kDraws = 300;
  // Two connections of their own to one file, so the draws are serialised by the database and not
  // by a shared connection.
  std::unique_ptr<db::Connection> connections[2] = {db::open_database(file), db::open_database(file)};
  // Both threads wait here and begin drawing together, which maximises the overlap between them.
  std::barrier start(2);
  std::vector<int64_t> drawn[2];
  auto draw = [&](int writer) {
    start.arrive_and_wait();
    for (int i = 0; i < kDraws; ++i) {
      // Each thread writes only into its own vector, so the vectors need no lock.
      drawn[writer].push_back(ombrelin::next_sequence(*connections[writer], "member_seq", 1));
    }
  };
  std::thread first(draw, 0), second(draw, 1);
  first.join();
  second.join();

  std::vector<int64_t> all = drawn[0];
  all.insert(all.end(), drawn[1].begin(), drawn[1].end());
  std::sort(all.begin(), all.end());
  std::vector<int64_t> expected(2 * kDraws);
  // The expected values are 1 through 600: after sorting, any duplicate or gap between the two
  // threads' draws would break equality.
  for (int i = 0; i < 2 * kDraws; ++i) expected[i] = i + 1;
  EXPECT_EQ(all, expected);
  auto conn = db::open_database(file);
  // The counter is stored as text and ends at the last number drawn, "600".
  EXPECT_EQ(ombrelin::read_app_meta(*conn, "member_seq"), std::to_string(2 * kDraws));
}

TEST(SequenceCounter, ADrawInsideATransactionIsGivenBackWithIt) {
  TempDir dir;
  auto conn = db::open_database(dir / "ombrelin-offline.db");
  db::run_migrations(*conn);
  EXPECT_EQ(ombrelin::next_sequence(*conn, "receipt_seq", 1), 1);
  {
    db::Transaction tx(*conn);
    // The transaction ends without a commit, and the next draw gives 2 again: the draw was rolled
    // back along with it.
    EXPECT_EQ(ombrelin::next_sequence(*conn, "receipt_seq", 1), 2);
  }
  EXPECT_EQ(ombrelin::next_sequence(*conn, "receipt_seq", 1), 2);
}
