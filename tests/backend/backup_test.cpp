#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <regex>

#include "app/data_folder_lock.hpp"
#include "backup/auto_backup.hpp"
#include "backup/backup_folder.hpp"
#include "backup/database_copy.hpp"
#include "backup/temporary_copy.hpp"
#include "db/database.hpp"
#include "db/meta.hpp"
#include "support/process.hpp"
#include "support/test_app.hpp"
#include "support/temp_dir.hpp"

using namespace ombrelin;
using namespace testing_support;
using nlohmann::json;
namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

struct CopyFacts {
  int64_t user_version = 0;
  std::string integrity;
  std::string gym_name;
};

CopyFacts read_copy(const fs::path& path) {
  db::Connection conn(path.string(), SQLite::OPEN_READONLY);
  CopyFacts facts;
  facts.user_version = db::scalar_integer(conn, "PRAGMA user_version");
  facts.integrity = db::text(db::query_row(conn, "PRAGMA integrity_check"), 0);
  facts.gym_name = db::text(db::query_row(conn, "SELECT name FROM tenant"), 0);
  return facts;
}

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void set_mtime(const fs::path& path, std::time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

int64_t audit_rows(TestApp& t, const std::string& action) {
  auto conn = t.db();
  return db::scalar_integer(*conn, "SELECT COUNT(*) FROM audit_log WHERE action = ?1", action);
}

// Enough data for a copy to take several steps of 100 pages.
void add_bulk(TestApp& t) {
  auto conn = t.db();
  set_app_meta(*conn, "bulk", std::string(1'200'000, 'x'));
}

}  // namespace

TEST(DatabaseCopies, CreateBackupWritesACompletePrivateCopy) {
  TestApp t;
  t.sign_in_as("MANAGER");
  const fs::path target = t.chosen_dir() / "new" / "nested" / "gym.db";
  auto entry = t.ok("create_backup", {{"path", target.string()}});
  EXPECT_EQ(entry["path"], target.string());
  EXPECT_EQ(entry["bytes"], fs::file_size(target));
  EXPECT_TRUE(std::regex_match(entry["createdAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"gym.db"});
  const auto facts = read_copy(target);
  EXPECT_EQ(facts.user_version, db::kSchemaVersion);
  EXPECT_EQ(facts.integrity, "ok");
  EXPECT_EQ(facts.gym_name, "Iron Temple");
  EXPECT_EQ(mode_of(target), 0600u);
  // Reading the copy leaves nothing beside it.
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"gym.db"});
  auto audit = t.ok("list_audit_log", {{"limit", 1}});
  EXPECT_EQ(audit[0]["action"], "BACKUP");
  EXPECT_EQ(audit[0]["entity"], "database");
  EXPECT_TRUE(audit[0]["entityId"].is_null());
  EXPECT_EQ(audit[0]["details"], target.string());
}

TEST(DatabaseCopies, ExistingTargetFileIsReplaced) {
  TestApp t;
  t.sign_in_as("OWNER");
  const fs::path target = t.chosen_dir() / "gym.db";
  write_file(target, "an older file");
  t.ok("create_backup", {{"path", target.string()}});
  EXPECT_EQ(read_copy(target).integrity, "ok");
}

TEST(DatabaseCopies, FolderOrLiveDatabaseAsTargetWritesNothing) {
  TestApp t;
  t.sign_in_as("OWNER");
  const fs::path folder = t.chosen_dir() / "a-folder";
  fs::create_directory(folder);
  fs::create_directory(t.data_dir() / "a-folder");
  const fs::path live = t.data_dir() / "ombrelin-offline.db";
  fs::create_symlink(live, t.data_dir() / "link.db");
  struct stat before {};
  ::stat(live.c_str(), &before);

  struct Case {
    fs::path target;
    std::string starts_with;
  };
  const Case cases[] = {
      {folder, "File error: "},
      {live, "This file belongs to the program's own database."},
      {live.string() + "-wal", "This file belongs to the program's own database."},
      {live.string() + "-shm", "This file belongs to the program's own database."},
      {live.string() + "-journal", "This file belongs to the program's own database."},
      {t.data_dir() / "link.db", "This file belongs to the program's own database."},
      {t.data_dir() / "a-folder" / ".." / "ombrelin-offline.db", "This file belongs to the program's own database."},
  };
  for (const auto& c : cases) {
    auto text = t.err("create_backup", {{"path", c.target.string()}});
    EXPECT_EQ(text.rfind(c.starts_with, 0), 0u) << c.target << ": " << text;
  }
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_FALSE(fs::exists(live.string() + "-journal"));
  struct stat after {};
  ::stat(live.c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(audit_rows(t, "BACKUP"), 0);
  auto conn = t.db();
  EXPECT_EQ(db::text(db::query_row(*conn, "PRAGMA integrity_check"), 0), "ok");
  EXPECT_EQ(db::scalar_integer(*conn, "SELECT COUNT(*) FROM tenant"), 1);
}

TEST(DatabaseCopies, FailureHalfWayLeavesThePreviousCopyInPlace) {
  TestApp t;
  t.sign_in_as("OWNER");
  const fs::path target = t.chosen_dir() / "copies" / "gym.db";
  t.ok("create_backup", {{"path", target.string()}});
  const std::string previous = read_file(target);
  add_bulk(t);

  int steps = 0;
  {
    auto conn = t.db();
    EXPECT_THROW(backup::backup_database_to(*conn, target,
                                            [&steps] {
                                              if (++steps == 2) throw std::runtime_error("disk pulled out");
                                            }),
                 std::runtime_error);
  }
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(read_file(target), previous);
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"gym.db"});
  // The live file is read through a map only while a copy runs.
  EXPECT_EQ(db::scalar_integer(*t.db(), "PRAGMA mmap_size"), 0);

  // Without the failure the same copy completes.
  {
    auto conn = t.db();
    backup::backup_database_to(*conn, target);
    EXPECT_EQ(db::scalar_integer(*conn, "PRAGMA mmap_size"), 0);
  }
  EXPECT_GT(fs::file_size(target), previous.size());
  EXPECT_EQ(read_copy(target).integrity, "ok");
}

TEST(DatabaseCopies, ACopyIsTheSnapshotItStartedFromWhileTheWriterGoesOn) {
  TestApp t;
  t.sign_in_as("OWNER");
  // Several times the copy's write batch, so the copy spans many batches.
  {
    auto conn = t.db();
    set_app_meta(*conn, "bulk", std::string(2'000'000, 'x'));
  }
  // A reader's lease, and a connection of its own outside any transaction:
  // the copy pins its snapshot either way.
  const std::function<void(const fs::path&, const backup::CopyStepHook&)> sources[] = {
      [&](const fs::path& target, const backup::CopyStepHook& hook) {
        auto lease = t.state().db->read();
        backup::backup_database_to(*lease, target, hook);
      },
      [&](const fs::path& target, const backup::CopyStepHook& hook) {
        db::Connection own((t.data_dir() / db::kDatabaseFileName).string(), SQLite::OPEN_READONLY);
        backup::backup_database_to(own, target, hook);
      },
  };
  int round = 0;
  for (const auto& copy_from : sources) {
    ++round;
    const fs::path target = t.chosen_dir() / ("gym-" + std::to_string(round) + ".db");
    const std::string written = "written-during-copy-" + std::to_string(round) + "-";
    int steps = 0;
    copy_from(target, [&] {
      if (++steps > 3) return;
      auto conn = t.db();
      set_app_meta(*conn, written + std::to_string(steps), "x");
    });
    EXPECT_GT(steps, 3) << round;
    EXPECT_EQ(read_copy(target).integrity, "ok") << round;
    db::Connection copy(target.string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db::scalar_integer(copy, "SELECT COUNT(*) FROM app_meta WHERE key LIKE ?1", written + "%"), 0) << round;
    EXPECT_EQ(db::scalar_integer(copy, "SELECT length(value) FROM app_meta WHERE key = 'bulk'"), 2'000'000) << round;
    EXPECT_EQ(db::scalar_integer(*t.db(), "SELECT COUNT(*) FROM app_meta WHERE key LIKE ?1", written + "%"), 3)
        << round;
  }
}

TEST(DatabaseCopies, OnlyOwnersAndManagersCopyAndList) {
  TestApp t;
  const std::string target = (t.chosen_dir() / "gym.db").string();
  EXPECT_EQ(t.err("create_backup", {{"path", target}}), "Please sign in again.");
  EXPECT_EQ(t.err("list_auto_backups"), "Please sign in again.");
  for (const char* role : {"FRONT_DESK", "TRAINER"}) {
    t.sign_in_as(role);
    EXPECT_EQ(t.err("create_backup", {{"path", target}}), "You do not have permission to do this.");
    EXPECT_EQ(t.err("list_auto_backups"), "You do not have permission to do this.");
  }
  EXPECT_FALSE(fs::exists(target));
}

TEST(BackupListing, ListsEverythingInTheFolderNewestFirst) {
  TestApp t;
  t.sign_in_as("OWNER");
  EXPECT_EQ(t.ok("list_auto_backups"), json::array());

  const fs::path folder = t.data_dir() / "backups";
  fs::create_directory(folder);
  write_file(folder / "auto-20240101-010101.db", "12345");
  write_file(folder / "before-restore-20240102-010101.db", "123");
  write_file(folder / "notes.txt", "1");
  fs::create_directory(folder / "old");
  set_mtime(folder / "auto-20240101-010101.db", 1'700'000'000);
  set_mtime(folder / "before-restore-20240102-010101.db", 1'700'000'100);
  set_mtime(folder / "notes.txt", 1'700'000'100);
  set_mtime(folder / "old", 1'600'000'000);

  auto list = t.ok("list_auto_backups");
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]["createdAt"], "2023-11-14T22:15:00Z");
  EXPECT_EQ(list[1]["createdAt"], "2023-11-14T22:15:00Z");
  EXPECT_EQ(list[2]["path"], (folder / "auto-20240101-010101.db").string());
  EXPECT_EQ(list[2]["bytes"], 5);
  EXPECT_EQ(list[2]["createdAt"], "2023-11-14T22:13:20Z");
  EXPECT_EQ(list[3]["path"], (folder / "old").string());
  EXPECT_EQ(list[3]["bytes"], 0);

  // A manual copy into the folder is the newest entry.
  t.ok("create_backup", {{"path", (folder / "manual.db").string()}});
  EXPECT_EQ(t.ok("list_auto_backups")[0]["path"], (folder / "manual.db").string());
}

TEST(AutoBackup, NothingBeforeTheGymIsSetUp) {
  TestApp t;
  run_auto_backup(*t.state().db, t.data_dir(), Clock::now());
  EXPECT_FALSE(fs::exists(t.data_dir() / "backups"));
  auto conn = t.db();
  EXPECT_FALSE(read_app_meta(*conn, "last_auto_backup"));
}

TEST(AutoBackup, TwentyHourRuleDecidesByTheStoredTime) {
  TestApp t;
  t.seed_gym();
  const auto now = Clock::from_time_t(1'750'000'000);  // 2025-06-15T15:06:40Z
  struct Case {
    std::string stored;
    bool copies;
  };
  const Case cases[] = {
      {"2025-06-14T19:06:41Z", false},        // 71,999 seconds ago
      {"2025-06-14T19:06:40Z", true},         // 72,000 seconds ago
      {"2025-06-15T00:36:41+05:30", false},   // the same 71,999 seconds, another offset
      {"2025-06-16T00:00:00Z", false},        // in the future
      {"2025-06-14T19:06:40.9Z", true},       // fractions are cut
      {"yesterday", true},
      {"2025-06-14 19:06:40Z", true},         // not RFC 3339
  };
  for (const auto& c : cases) {
    const fs::path folder = t.data_dir() / "backups";
    fs::remove_all(folder);
    {
      auto conn = t.db();
      set_app_meta(*conn, "last_auto_backup", c.stored);
    }
    run_auto_backup(*t.state().db, t.data_dir(), now);
    auto conn = t.db();
    EXPECT_EQ(fs::exists(folder), c.copies) << c.stored;
    EXPECT_EQ(*read_app_meta(*conn, "last_auto_backup"), c.copies ? "2025-06-15T15:06:40Z" : c.stored) << c.stored;
  }
}

TEST(AutoBackup, KeepsTheNewestFourteenAndNothingElseIsTouched) {
  TestApp t;
  t.seed_gym();
  const fs::path folder = t.data_dir() / "backups";
  fs::create_directory(folder);
  for (int day = 1; day <= 20; ++day) {
    char name[40];
    std::snprintf(name, sizeof name, "auto-202401%02d-080000.db", day);
    write_file(folder / name, "old copy");
  }
  for (const char* other : {"before-restore-20230101-000000.db", "AUTO-20230101-000000.db", "auto-notes.txt",
                            "manual.db"}) {
    write_file(folder / other, "keep");
  }
  const auto now = Clock::from_time_t(1'750'000'000);
  run_auto_backup(*t.state().db, t.data_dir(), now);

  const auto names = names_in(folder);
  std::vector<std::string> autos;
  for (const auto& n : names) {
    if (n.starts_with("auto-") && n.ends_with(".db")) autos.push_back(n);
  }
  ASSERT_EQ(autos.size(), 14u);
  EXPECT_EQ(autos.front(), "auto-20240108-080000.db");
  EXPECT_EQ(autos.back(), "auto-" + backup::local_stamp(now) + ".db");
  for (const char* other : {"before-restore-20230101-000000.db", "AUTO-20230101-000000.db", "auto-notes.txt",
                            "manual.db"}) {
    EXPECT_TRUE(fs::exists(folder / other)) << other;
  }
  EXPECT_EQ(names.size(), 18u);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / autos.back()), 0600u);
  EXPECT_EQ(read_copy(folder / autos.back()).integrity, "ok");
  EXPECT_EQ(audit_rows(t, "BACKUP"), 0);

  // Right after, the next start makes none.
  run_auto_backup(*t.state().db, t.data_dir(), now + std::chrono::hours(1));
  EXPECT_EQ(names_in(folder).size(), 18u);
}

TEST(AutoBackup, PruneSelectsAutomaticCopiesInPathOrder) {
  const std::vector<fs::path> listing = {"/b/auto-20240102-000000.db", "/b/before-restore-20240101-000000.db",
                                         "/b/auto-20240101-000000.db", "/b/Auto-20240101-000000.db",
                                         "/b/auto-\xff.db",           "/b/auto-x.db.tmp",
                                         "/b/.auto-x.db.1.partial"};
  const std::vector<fs::path> expected = {"/b/auto-20240101-000000.db", "/b/auto-20240102-000000.db"};
  EXPECT_EQ(prune_auto_backups(listing), expected);
}

namespace {

std::string setup_request() {
  return json{{"cmd", "complete_setup"},
              {"args",
               {{"input",
                 {{"gymName", "Iron Temple"},
                  {"ownerName", "Nimal Perera"},
                  {"ownerEmail", "owner@iron.example"},
                  {"phone", "+94771234567"},
                  {"address", nullptr},
                  {"currency", "LKR"},
                  {"branchName", "Main"},
                  {"timezone", "Asia/Colombo"},
                  {"ownerPassword", "correct horse battery"},
                  {"gatewayPort", 3999},
                  {"packages", json::array()}}}}}}
      .dump();
}

}  // namespace

TEST(AutoBackup, ProgramStartMakesOneCopyAndPrunes) {
  TempDir dir;
  const auto data = dir.path() / "data";
  auto first = run_driver(data.string(), {setup_request()});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  ASSERT_NE(first.out.find("\"role\":\"OWNER\""), std::string::npos) << first.out;
  EXPECT_FALSE(fs::exists(data / "backups"));  // set up after the start-up step

  fs::create_directory(data / "backups");
  for (int day = 1; day <= 20; ++day) {
    char name[40];
    std::snprintf(name, sizeof name, "auto-202401%02d-080000.db", day);
    write_file(data / "backups" / name, "old copy");
  }
  write_file(data / "backups" / "before-restore-20230101-000000.db", "keep");
  auto second = run_driver(data.string(), {R"({"cmd":"app_status","args":{}})"});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(names_in(data / "backups").size(), 15u);
  EXPECT_TRUE(fs::exists(data / "backups" / "before-restore-20230101-000000.db"));

  auto third = run_driver(data.string(), {R"({"cmd":"app_status","args":{}})"});
  EXPECT_EQ(names_in(data / "backups").size(), 15u);
}

TEST(AutoBackup, FailedCopyIsReportedAndStartUpGoesOn) {
  TempDir dir;
  const auto data = dir.path() / "data";
  ASSERT_EQ(run_driver(data.string(), {setup_request()}).exit_code, 0);
  write_file(data / "backups", "a file where the folder should be");
  auto start = run_driver(data.string(), {R"({"cmd":"app_status","args":{}})"});
  EXPECT_EQ(start.exit_code, 0);
  EXPECT_EQ(start.err.rfind("Automatic backup failed: File error: ", 0), 0u) << start.err;
  EXPECT_EQ(std::count(start.err.begin(), start.err.end(), '\n'), 1);
  EXPECT_NE(start.out.find("\"setupComplete\":true"), std::string::npos) << start.out;
}

TEST(ChosenFiles, NulInTheNameOrATargetThatIsNotAFileWritesNothing) {
  TestApp t;
  t.sign_in_as("OWNER");
  const fs::path pipe = t.chosen_dir() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_symlink(pipe, t.chosen_dir() / "link-to-pipe");
  const std::string nul_name = "That file name is not valid. Choose another file.";
  const std::string not_a_file = "That is not an ordinary file and cannot be replaced. Choose another file name.";
  struct Case {
    std::string command;
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"create_backup", (t.chosen_dir() / "gym.db").string() + '\0' + ".txt", nul_name},
      {"export_data", (t.chosen_dir() / "gym.zip").string() + '\0' + ".txt", nul_name},
      {"create_backup", pipe.string(), not_a_file},
      {"export_data", pipe.string(), not_a_file},
      {"create_backup", (t.chosen_dir() / "link-to-pipe").string(), not_a_file},
  };
  for (const auto& c : cases) EXPECT_EQ(t.err(c.command, {{"path", c.path}}), c.message) << c.command << " " << c.path;
  EXPECT_FALSE(fs::exists(t.chosen_dir() / "gym.db"));
  EXPECT_FALSE(fs::exists(t.chosen_dir() / "gym.zip"));
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_TRUE(fs::is_symlink(t.chosen_dir() / "link-to-pipe"));
  EXPECT_EQ(audit_rows(t, "BACKUP") + audit_rows(t, "EXPORT"), 0);
}

TEST(ChosenFiles, NothingInsideTheDataFolderButItsBackupsFolderIsATarget) {
  TestApp t;
  t.sign_in_as("OWNER");
  const fs::path lock = t.data_dir() / "instance.lock";
  const std::string lock_note = read_file(lock);
  fs::create_symlink(lock, t.chosen_dir() / "link-to-lock");
  fs::create_symlink(t.data_dir(), t.chosen_dir() / "link-to-data");
  const std::string inside = "This file would be inside the program's data folder. Choose a file in another folder.";

  for (const std::string command : {"create_backup", "export_data"}) {
    for (const fs::path& target : {lock, t.data_dir() / "gym.db", t.data_dir() / "new" / "gym.zip",
                                   t.chosen_dir() / "link-to-lock", t.chosen_dir() / "link-to-data" / "gym.db",
                                   t.data_dir() / "backups" / ".." / "instance.lock"}) {
      EXPECT_EQ(t.err(command, {{"path", target.string()}}), inside) << command << " " << target;
    }
  }
  EXPECT_EQ(read_file(lock), lock_note);
  EXPECT_FALSE(DataFolderLock::try_take(t.data_dir(), "second-program")) << "the folder lock is still held";
  EXPECT_FALSE(fs::exists(t.data_dir() / "gym.db"));
  EXPECT_FALSE(fs::exists(t.data_dir() / "new"));
  EXPECT_EQ(audit_rows(t, "BACKUP") + audit_rows(t, "EXPORT"), 0);

  // The backups folder is where copies may go, unless a link stands in for it.
  t.ok("create_backup", {{"path", (t.data_dir() / "backups" / "manual.db").string()}});
  t.ok("export_data", {{"path", (t.data_dir() / "backups" / "manual.zip").string()}});
  fs::remove_all(t.data_dir() / "backups");
  fs::create_symlink(t.data_dir(), t.data_dir() / "backups");
  EXPECT_EQ(t.err("create_backup", {{"path", (t.data_dir() / "backups" / "instance.lock").string()}}), inside);
  EXPECT_EQ(read_file(lock), lock_note);
}

namespace {

// What a copy, export or restore killed half-way leaves behind, and names
// that only look alike: those are the user's and stay.
const std::vector<std::string> kLeftBehind = {
    ".gym.db.0123456789ab.partial", ".gym.db.0123456789ab.partial-journal", ".gym.zip.a1b2c3d4e5f6.partial",
    ".restore-check.db.00ff00ff00ff.partial", ".restore-check.db.00ff00ff00ff.partial-wal",
    ".restore-check.db.00ff00ff00ff.partial-shm",
    // A companion whose copy is already gone.
    ".before-restore-20240101-000000.db.abcdefabcdef.partial-journal"};
const std::vector<std::string> kLookAlikes = {
    ".notes.partial", "gym.db.0123456789ab.partial", ".gym.db.0123456789AB.partial", ".gym.db.0123456789a.partial",
    ".gym.db.0123456789ab.partial.txt", ".gym.db.0123456789ab.partial-old", "..0123456789ab.partial", "plain.db"};

void plant(const fs::path& folder, const std::vector<std::string>& names) {
  fs::create_directories(folder);
  for (const auto& name : names) write_file(folder / name, "left");
}

// A copy another running program is still writing: it holds the file's lock.
class HeldCopy {
 public:
  explicit HeldCopy(const fs::path& path) {
    write_file(path, "in progress");
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ::flock(fd_, LOCK_EX);
  }
  ~HeldCopy() { ::close(fd_); }
  HeldCopy(const HeldCopy&) = delete;
  HeldCopy& operator=(const HeldCopy&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

TEST(LeftBehindCopies, TheNextCopyInAFolderRemovesOnlyWhatNoOneWorksOn) {
  TestApp t;
  t.sign_in_as("OWNER");
  const fs::path chosen = t.chosen_dir();
  plant(chosen, kLeftBehind);
  plant(chosen, kLookAlikes);
  fs::create_directory(chosen / ".folder.db.0123456789ab.partial");
  HeldCopy held(chosen / ".other.db.bbbbbbbbbbbb.partial");
  backup::TemporaryCopy running(chosen / "running.db");

  t.ok("create_backup", {{"path", (chosen / "gym.db").string()}});
  t.ok("export_data", {{"path", (chosen / "gym.zip").string()}});
  for (const auto& name : kLeftBehind) EXPECT_FALSE(fs::exists(chosen / name)) << name;
  for (const auto& name : kLookAlikes) EXPECT_TRUE(fs::exists(chosen / name)) << name;
  EXPECT_TRUE(fs::is_directory(chosen / ".folder.db.0123456789ab.partial"));
  EXPECT_TRUE(fs::exists(chosen / ".other.db.bbbbbbbbbbbb.partial"));
  EXPECT_TRUE(fs::exists(running.path()));
  EXPECT_TRUE(fs::exists(chosen / "gym.db"));
  EXPECT_TRUE(fs::exists(chosen / "gym.zip"));
}

TEST(LeftBehindCopies, ProgramStartRemovesThemFromTheDataAndBackupsFolders) {
  TempDir dir;
  const auto data = dir.path() / "data";
  auto first = run_driver(data.string(), {R"({"cmd":"app_status","args":{}})"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  for (const fs::path& folder : {data, data / "backups"}) {
    plant(folder, kLeftBehind);
    plant(folder, kLookAlikes);
  }
  auto second = run_driver(data.string(), {R"({"cmd":"app_status","args":{}})"});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  for (const fs::path& folder : {data, data / "backups"}) {
    for (const auto& name : kLeftBehind) EXPECT_FALSE(fs::exists(folder / name)) << folder / name;
    for (const auto& name : kLookAlikes) EXPECT_TRUE(fs::exists(folder / name)) << folder / name;
  }
}
