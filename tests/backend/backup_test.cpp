/*
 * Tests making copies of the program's SQLite database and the files around them. The copies are
 * made by the create_backup command, page by page through SQLite, or straight from the live file
 * while writers and checkpoints run. Other tests cover the listing of the backups folder, the copy
 * made at start with its twenty-hour rule and pruning to fourteen, the refusal of targets that are
 * not ordinary files or lie in the data folder, and the removal at start of what a killed copy or
 * export left. Tests drive a TestApp in process, or run the driver as a separate process and
 * compare folders before and after. Many of them show that only the intended file was written or
 * removed.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <thread>

#include "app/data_folder_lock.hpp"
#include "backup/auto_backup.hpp"
#include "backup/backup_folder.hpp"
#include "backup/database_copy.hpp"
#include "backup/snapshot_file_copy.hpp"
#include "backup/temporary_copy.hpp"
#include "db/database.hpp"
#include "db/meta.hpp"
#include "backend/gym_fixtures.hpp"
#include "support/killed_while.hpp"
#include "support/hang_guard.hpp"
#include "support/process.hpp"
#include "support/test_app.hpp"
#include "support/temp_dir.hpp"

using namespace ombrelin;
using namespace testing_support;
using nlohmann::json;
namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

// What the tests check on a finished copy: its schema version, SQLite's integrity_check answer
// ("ok" when sound), and the tenant row's name.
struct CopyFacts {
  int64_t user_version = 0;
  std::string integrity;
  std::string gym_name;
};

// Opens the copy read-only. The tenant query takes the first row only, so the name checked is that
// of the single tenant the seeded gym has.
CopyFacts read_copy(const fs::path& path) {
  db::Connection conn(path.string(), SQLite::OPEN_READONLY);
  CopyFacts facts;
  facts.user_version = db::scalar_integer(conn, "PRAGMA user_version");
  facts.integrity = db::text(db::query_row(conn, "PRAGMA integrity_check"), 0);
  facts.gym_name = db::text(db::query_row(conn, "SELECT name FROM tenant"), 0);
  return facts;
}

// Masks with 07777 so only the permission bits remain and a result compares directly against 0600
// or 0700.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Reads the whole file as raw bytes into one string, so copies can be compared byte for byte.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates or truncates the file; the temporary stream flushes and closes at the end of the
// statement, before the next line runs.
void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Sets both access and modification time to whole seconds. AT_SYMLINK_NOFOLLOW makes a link's own
// times change rather than its target's.
void set_mtime(const fs::path& path, std::time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Counts audit rows with one action through a connection borrowed from the app, so tests can show
// a refused or automatic copy wrote no BACKUP row.
int64_t audit_rows(TestApp& t, const std::string& action) {
  auto conn = t.db();
  return db::scalar_integer(*conn, "SELECT COUNT(*) FROM audit_log WHERE action = ?1", action);
}

// Enough data for a copy to take several steps of 100 pages.
void add_bulk(TestApp& t) {
  // The connection is released at the end of the function, so the value is committed before the
  // caller copies.
  auto conn = t.db();
  set_app_meta(*conn, "bulk", std::string(1'200'000, 'x'));
}

}  // namespace

// The target's parent folders do not exist, so create_backup has to make them before it writes.
TEST(DatabaseCopies, CreateBackupWritesACompletePrivateCopy) {
  TestApp t;
  t.sign_in_as("MANAGER");
  // "new" and "nested" do not exist yet. The listing below shows they end up holding the copy
  // alone.
  const fs::path target = t.chosen_dir() / "new" / "nested" / "gym.db";
  auto entry = t.ok("create_backup", {{"path", target.string()}});
  EXPECT_EQ(entry["path"], target.string());
  EXPECT_EQ(entry["bytes"], fs::file_size(target));
  // createdAt is UTC, to whole seconds, with a Z suffix and no fraction or offset.
  EXPECT_TRUE(std::regex_match(entry["createdAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  // Only gym.db is in the folder, so no temporary, journal or log file remains once the command
  // answers.
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"gym.db"});
  const auto facts = read_copy(target);
  EXPECT_EQ(facts.user_version, db::kSchemaVersion);
  EXPECT_EQ(facts.integrity, "ok");
  EXPECT_EQ(facts.gym_name, "Iron Temple");
  // Read and write for the owning user only; group and others get nothing.
  EXPECT_EQ(mode_of(target), 0600u);
  // Reading the copy leaves nothing beside it.
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"gym.db"});
  // The newest audit row records the copy, with the target path as details and a null entity id.
  auto audit = t.ok("list_audit_log", {{"limit", 1}});
  EXPECT_EQ(audit[0]["action"], "BACKUP");
  EXPECT_EQ(audit[0]["entity"], "database");
  EXPECT_TRUE(audit[0]["entityId"].is_null());
  EXPECT_EQ(audit[0]["details"], target.string());
}

// A plain file already at the target is replaced by a sound database, not refused.
TEST(DatabaseCopies, ExistingTargetFileIsReplaced) {
  TestApp t;
  t.sign_in_as("OWNER");
  const fs::path target = t.chosen_dir() / "gym.db";
  write_file(target, "an older file");
  t.ok("create_backup", {{"path", target.string()}});
  EXPECT_EQ(read_copy(target).integrity, "ok");
}

// Every target here is refused, and neither the chosen folder nor the live database changes.
TEST(DatabaseCopies, FolderOrLiveDatabaseAsTargetWritesNothing) {
  TestApp t;
  t.sign_in_as("OWNER");
  const fs::path folder = t.chosen_dir() / "a-folder";
  fs::create_directory(folder);
  // A folder inside the data folder, used only to build a path that climbs back out with "..".
  fs::create_directory(t.data_dir() / "a-folder");
  const fs::path live = t.data_dir() / "ombrelin-offline.db";
  // A link to the live database. The refusal has to see through it to the file it names.
  fs::create_symlink(live, t.data_dir() / "link.db");
  // The live file's inode before the attempts. A copy that replaced the file by renaming over it
  // would change the inode.
  struct stat before {};
  ::stat(live.c_str(), &before);

  struct Case {
    fs::path target;
    std::string starts_with;
  };
  // The folder fails with a file error. The live file, its -wal, -shm and -journal companions, the
  // link, and the ".." path all name the program's own database.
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
    // rfind(prefix, 0) == 0 is a starts-with test, so the message may go on after the expected
    // text.
    EXPECT_EQ(text.rfind(c.starts_with, 0), 0u) << c.target << ": " << text;
  }
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));
  // The refused -journal target must not have been created. A stray rollback journal beside the
  // live file could be taken as one SQLite should replay.
  EXPECT_FALSE(fs::exists(live.string() + "-journal"));
  struct stat after {};
  ::stat(live.c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  // No refused attempt wrote an audit row, and the live database is still sound with its one
  // tenant.
  EXPECT_EQ(audit_rows(t, "BACKUP"), 0);
  auto conn = t.db();
  EXPECT_EQ(db::text(db::query_row(*conn, "PRAGMA integrity_check"), 0), "ok");
  EXPECT_EQ(db::scalar_integer(*conn, "SELECT COUNT(*) FROM tenant"), 1);
}

// A copy that fails part way must leave the earlier copy at the target exactly as it was.
TEST(DatabaseCopies, FailureHalfWayLeavesThePreviousCopyInPlace) {
  TestApp t;
  t.sign_in_as("OWNER");
  const fs::path target = t.chosen_dir() / "copies" / "gym.db";
  t.ok("create_backup", {{"path", target.string()}});
  const std::string previous = read_file(target);
  add_bulk(t);

  // Read from the live file in blocks, and page by page through SQLite.
  for (const auto live_file : {backup::LiveFile::MayCheckpoint, backup::LiveFile::Untouched}) {
    // Labels each pass, so a failure shows which way of reading the live data broke.
    SCOPED_TRACE(live_file == backup::LiveFile::MayCheckpoint ? "from the file" : "page by page");
    int steps = 0;
    {
      auto conn = t.db();
      // The hook is called once per copy step and throws on its second call. The copy has
      // therefore written data before it fails.
      EXPECT_THROW(backup::backup_database_to(*conn, target, t.data_dir(),
                                              [&steps] {
                                                if (++steps == 2) throw std::runtime_error("disk pulled out");
                                              },
                                              live_file),
                   std::runtime_error);
    }
    // Exactly two calls: the copy stopped at the first failure instead of going on or retrying.
    EXPECT_EQ(steps, 2);
    // The earlier copy's bytes are untouched and nothing temporary remains beside it. The failed
    // data went somewhere other than the target.
    EXPECT_EQ(read_file(target), previous);
    EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"gym.db"});
    // A copy leaves the live connection without a map of the file.
    EXPECT_EQ(db::scalar_integer(*t.db(), "PRAGMA mmap_size"), 0);
  }

  // Without the failure the same copy completes.
  {
    auto conn = t.db();
    // Called without a hook or a LiveFile argument, so it copies with the function's own defaults.
    backup::backup_database_to(*conn, target, t.data_dir());
    EXPECT_EQ(db::scalar_integer(*conn, "PRAGMA mmap_size"), 0);
  }
  // The successful copy includes the 1.2 MB bulk value, so it is larger than the one made before
  // add_bulk.
  EXPECT_GT(fs::file_size(target), previous.size());
  EXPECT_EQ(read_copy(target).integrity, "ok");
}

// The cache size read before the copy must be the same after a failed copy and after a successful
// one.
TEST(DatabaseCopies, TheLiveConnectionKeepsItsCacheSizeAfterACopyWhetherItFailsOrNot) {
  TestApp t;
  add_bulk(t);
  const fs::path target = t.chosen_dir() / "gym.db";
  auto conn = t.db();
  const int64_t before = db::scalar_integer(*conn, "PRAGMA cache_size");
  // If the program's cache size equalled SQLite's default of -2000, a reset to the default would
  // pass unnoticed. The guard makes sure the check can fail.
  ASSERT_NE(before, -2000) << "the program's own size differs from SQLite's default";
  EXPECT_THROW(backup::backup_database_to(*conn, target, t.data_dir(), [] { throw std::runtime_error("failed"); }),
               std::runtime_error);
  // The hook throws at its first call, yet the connection's setting is already back.
  EXPECT_EQ(db::scalar_integer(*conn, "PRAGMA cache_size"), before);
  backup::backup_database_to(*conn, target, t.data_dir());
  EXPECT_EQ(db::scalar_integer(*conn, "PRAGMA cache_size"), before);
}

// Rows committed while a copy runs must not reach it, and the copy must hold everything committed
// before it began.
TEST(DatabaseCopies, ACopyIsTheSnapshotItStartedFromWhileTheWriterGoesOn) {
  TestApp t;
  t.sign_in_as("OWNER");
  // Several times the copy's write batch, so the copy spans many batches.
  {
    auto conn = t.db();
    // Two million bytes in one value, so the copy spans many steps and the hook runs several
    // times.
    set_app_meta(*conn, "bulk", std::string(2'000'000, 'x'));
  }
  // A reader's lease, and a connection of its own outside any transaction:
  // the copy pins its snapshot either way.
  const std::function<void(const fs::path&, const backup::CopyStepHook&)> sources[] = {
      [&](const fs::path& target, const backup::CopyStepHook& hook) {
        // A read lease from the app's database handle, passed as the connection to copy from.
        auto lease = t.state().db->read();
        backup::backup_database_to(*lease, target, t.data_dir(), hook);
      },
      [&](const fs::path& target, const backup::CopyStepHook& hook) {
        // A new read-only connection with no transaction open before the copy starts.
        db::Connection own((t.data_dir() / db::kDatabaseFileName).string(), SQLite::OPEN_READONLY);
        backup::backup_database_to(own, target, t.data_dir(), hook);
      },
  };
  int round = 0;
  for (const auto& copy_from : sources) {
    ++round;
    const fs::path target = t.chosen_dir() / ("gym-" + std::to_string(round) + ".db");
    const std::string written = "written-during-copy-" + std::to_string(round) + "-";
    int steps = 0;
    // On each of the first three steps the hook commits a new meta row through a separate
    // connection while the copy is in progress.
    copy_from(target, [&] {
      // After three writes the hook does nothing, so each source gets exactly three rows written
      // during its copy.
      if (++steps > 3) return;
      auto conn = t.db();
      set_app_meta(*conn, written + std::to_string(steps), "x");
    });
    // More than three steps means all three writes happened before the copy's last step.
    EXPECT_GT(steps, 3) << round;
    EXPECT_EQ(read_copy(target).integrity, "ok") << round;
    db::Connection copy(target.string(), SQLite::OPEN_READONLY);
    // None of the three rows written during the copy are in it, while the bulk value from before
    // the copy is there whole.
    EXPECT_EQ(db::scalar_integer(copy, "SELECT COUNT(*) FROM app_meta WHERE key LIKE ?1", written + "%"), 0) << round;
    EXPECT_EQ(db::scalar_integer(copy, "SELECT length(value) FROM app_meta WHERE key = 'bulk'"), 2'000'000) << round;
    // The live database holds all three, so the writes were committed and only the copy left them
    // out.
    EXPECT_EQ(db::scalar_integer(*t.db(), "SELECT COUNT(*) FROM app_meta WHERE key LIKE ?1", written + "%"), 3)
        << round;
  }
}

namespace {

struct CheckpointReport {
  int64_t busy = 0;
  int64_t log_frames = 0;
  int64_t copied_frames = 0;
};

// A passive checkpoint on a connection of its own, as the program's are.
// The program's own may be running (a commit that filled the log asks for
// one): SQLite then runs none here and reports no frames, or finds the
// database locked as it reads it, so this waits for it and tries again.
CheckpointReport checkpoint(const fs::path& database) {
  db::Connection conn(database.string(), SQLite::OPEN_READWRITE, 5000);
  // kHangGuard bounds the retries. Past it, the last report is returned as it is, negative or not.
  const auto until = std::chrono::steady_clock::now() + kHangGuard;
  const auto once = [&conn] {
    auto row = db::query_row(conn, "PRAGMA wal_checkpoint(PASSIVE)");
    return CheckpointReport{row.getColumn(0).getInt64(), row.getColumn(1).getInt64(), row.getColumn(2).getInt64()};
  };
  for (;;) {
    const CheckpointReport report = once();
    // A non-negative log count means a checkpoint ran, even if busy is set because it could not
    // copy every frame.
    if (report.log_frames >= 0 || std::chrono::steady_clock::now() > until) return report;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The rows of app_meta, each with its size and the ends of its value.
std::string meta_digest(db::Connection& conn) {
  return db::text(db::query_row(conn,
                                "SELECT group_concat(key || '=' || length(value) || substr(value, 1, 1) || "
                                "substr(value, -1), ';') FROM (SELECT key, value FROM app_meta ORDER BY key)"),
                  0);
}

// A read transaction held open on a connection of its own.
class OlderReader {
 public:
  // BEGIN alone takes no snapshot; the COUNT query is what pins one. From then on, checkpoints
  // cannot copy into the file any frame newer than this reader's snapshot.
  explicit OlderReader(const fs::path& database) : conn_(database.string(), SQLite::OPEN_READONLY) {
    conn_.exec("BEGIN");
    db::scalar_integer(conn_, "SELECT COUNT(*) FROM app_meta");
  }
  // Rolling back ends the read, so checkpoints may again copy the frames it held back.
  ~OlderReader() { conn_.exec("ROLLBACK"); }

 private:
  db::Connection conn_;
};

}  // namespace

TEST(DatabaseCopies, TheLiveFileIsTakenForTheSnapshotOnlyWhenItHoldsIt) {
  struct Case {
    const char* name;
    // Prepares the live data; may leave a reader open.
    std::function<std::unique_ptr<OlderReader>(TestApp&, const fs::path&)> before;
    // Whether the lease's snapshot is taken (by a first read) before asking.
    bool pinned;
    // The answer snapshot_lies_in_file must give for the case.
    bool lies_in_file;
  };
  // Writes one row through a connection that is returned at the end of the statement, so the row
  // is committed at once.
  const auto write_row = [](TestApp& t, const std::string& key) { set_app_meta(*t.db(), key, "x"); };
  const auto a_write = [&](TestApp& t, const fs::path&) -> std::unique_ptr<OlderReader> {
    write_row(t, "a");
    return nullptr;
  };
  // After a checkpoint, and with frames a checkpoint may still copy, the file is taken to hold the
  // snapshot. With an older reader holding frames back, or with no snapshot pinned yet, it is not.
  const Case cases[] = {
      {"the log copied and nothing written since",
       [&](TestApp& t, const fs::path& file) {
         write_row(t, "a");
         checkpoint(file);
         return nullptr;
       },
       true, true},
      {"the log holding frames a checkpoint may copy", a_write, true, true},
      {"an older reader holding the newer frames back",
       [&](TestApp& t, const fs::path& file) {
         auto reader = std::make_unique<OlderReader>(file);
         write_row(t, "a");
         return reader;
       },
       true, false},
      {"no snapshot taken yet", a_write, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp t;
    const fs::path file = t.data_dir() / db::kDatabaseFileName;
    // The reader, if the case made one, stays open until the end of this loop pass, across the
    // check below.
    const auto reader = c.before(t, file);
    auto lease = t.state().db->read();
    // Only pinned cases read first. An unpinned lease has no snapshot for the function to place.
    if (c.pinned) db::scalar_integer(*lease, "SELECT COUNT(*) FROM app_meta");
    EXPECT_EQ(backup::snapshot_lies_in_file(*lease), c.lies_in_file);
  }

  // A connection in its own write transaction has pages no file holds; a
  // file with a rollback journal has no log to tell anything by.
  TempDir folder;
  // A newly created file, so it is in SQLite's default rollback journal mode with no log.
  db::Connection rollback((folder.path() / "rollback.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  // The SELECT inside BEGIN pins a read. The false answer is therefore due to the journal mode,
  // not to a missing snapshot.
  rollback.exec("CREATE TABLE t(x); BEGIN; SELECT COUNT(*) FROM t;");
  EXPECT_FALSE(backup::snapshot_lies_in_file(rollback));
  rollback.exec("ROLLBACK");
  TestApp t;
  auto writer = t.db();
  // An open write transaction holding an uncommitted row. The function must answer false while it
  // is open.
  db::Transaction tx(*writer);
  set_app_meta(*writer, "uncommitted", "x");
  EXPECT_FALSE(backup::snapshot_lies_in_file(*writer));
}

TEST(DatabaseCopies, ACopyFromTheFileIsItsSnapshotWhileWritesAndCheckpointsRun) {
  // The snapshot reading nothing from the log (it was copied into the file
  // before), and reading frames a checkpoint copies once it is pinned.
  for (const bool log_copied_first : {true, false}) {
    SCOPED_TRACE(log_copied_first ? "log copied first" : "log holding frames");
    TestApp t;
    const fs::path file = t.data_dir() / db::kDatabaseFileName;
    // Two million bytes, so copying from the file takes many steps and the hook runs more than
    // three times.
    set_app_meta(*t.db(), "bulk", std::string(2'000'000, 'x'));
    set_app_meta(*t.db(), "last", "before");
    // Only the first case empties the log into the file before the copy. In the second, the
    // snapshot's newest frames are still in the log.
    if (log_copied_first) checkpoint(file);

    std::string snapshot;
    int steps = 0;
    std::vector<CheckpointReport> held_back;
    const fs::path target = t.chosen_dir() / "gym.db";
    {
      auto lease = t.state().db->read();
      // The digest read through the lease is the snapshot the copy has to reproduce.
      snapshot = meta_digest(*lease);
      // copy_snapshot_from_file is only for a snapshot that lies in the file, so the test requires
      // that before calling it.
      ASSERT_TRUE(backup::snapshot_lies_in_file(*lease));
      // The target is handed to the copy as an existing empty file.
      write_file(target, "");
      backup::copy_snapshot_from_file(*lease, target, [&] {
        if (++steps > 3) return;
        // Pages all over the file change, and checkpoints try to write them
        // into it while the copy reads it.
        {
          auto writer = t.db();
          // Each step rewrites the whole bulk value with another character ('y', 'z', then '{'),
          // so pages across the file change.
          set_app_meta(*writer, "bulk", std::string(2'000'000, static_cast<char>('x' + steps)));
          set_app_meta(*writer, "last", "during-" + std::to_string(steps));
        }
        // A passive checkpoint from a separate connection while the copy holds its snapshot. Its
        // report is kept for the check below.
        held_back.push_back(checkpoint(file));
        t.state().db->checkpoint_aside();
      });
    }

    EXPECT_GT(steps, 3);
    // Every checkpoint during the copy left frames uncopied, because the copy's pinned snapshot
    // kept them out of the file it was reading.
    for (const auto& report : held_back) EXPECT_LT(report.copied_frames, report.log_frames);
    db::Connection copy(target.string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db::text(db::query_row(copy, "PRAGMA integrity_check"), 0), "ok");
    // Same digest as before the copy, though bulk and last were rewritten three times meanwhile.
    EXPECT_EQ(meta_digest(copy), snapshot);
    EXPECT_EQ(db::scalar_integer(copy, "PRAGMA user_version"), db::kSchemaVersion);
    // One self-contained file, as every copy is.
    EXPECT_EQ(db::text(db::query_row(copy, "PRAGMA journal_mode"), 0), "delete");
    EXPECT_EQ(names_in(t.chosen_dir()), std::vector<std::string>{"gym.db"});
    // Once the copy ends, the checkpoint writes what it held back.
    const auto after = checkpoint(file);
    // Once the lease is released, a checkpoint copies every frame in the log.
    EXPECT_EQ(after.copied_frames, after.log_frames);
    EXPECT_EQ(db::scalar_integer(*t.db(), "SELECT length(value) FROM app_meta WHERE key = 'bulk'"), 2'000'000);
    // The live data holds the last write from the copy's third step, so nothing written during the
    // copy was lost.
    EXPECT_EQ(db::text(db::query_row(*t.db(), "SELECT value FROM app_meta WHERE key = 'last'"), 0), "during-3");
  }
}

// With an older reader keeping recent frames in the log, create_backup must still copy the newest
// committed data.
TEST(DatabaseCopies, ACopyWhileAnOlderReaderHoldsTheLogBackHasTheNewerData) {
  TestApp t;
  t.sign_in_as("OWNER");
  const fs::path file = t.data_dir() / db::kDatabaseFileName;
  add_bulk(t);
  // The log is emptied first, so the older reader's snapshot lies wholly in the file.
  checkpoint(file);
  OlderReader older(file);
  // Frames the older reader keeps out of the file.
  set_app_meta(*t.db(), "bulk", std::string(1'200'000, 'n'));
  set_app_meta(*t.db(), "newer", "yes");
  const fs::path target = t.chosen_dir() / "gym.db";
  t.ok("create_backup", {{"path", target.string()}});

  db::Connection copy(target.string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(db::text(db::query_row(copy, "PRAGMA integrity_check"), 0), "ok");
  // The copy matches the live data as a newer connection sees it, including the rewritten bulk
  // value and the "newer" row.
  EXPECT_EQ(meta_digest(copy), meta_digest(*t.db()));
  EXPECT_EQ(db::text(db::query_row(copy, "SELECT value FROM app_meta WHERE key = 'newer'"), 0), "yes");
  EXPECT_EQ(db::text(db::query_row(copy, "PRAGMA journal_mode"), 0), "delete");
  EXPECT_EQ(names_in(t.chosen_dir()), std::vector<std::string>{"gym.db"});
}

// Without a session the commands ask for sign-in; the front desk and trainer roles are refused.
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
  // None of the refused requests created the target.
  EXPECT_FALSE(fs::exists(target));
}

TEST(BackupListing, ListsEverythingInTheFolderNewestFirst) {
  TestApp t;
  t.sign_in_as("OWNER");
  // With no backups folder, the listing is an empty array rather than an error.
  EXPECT_EQ(t.ok("list_auto_backups"), json::array());

  const fs::path folder = t.data_dir() / "backups";
  fs::create_directory(folder);
  write_file(folder / "auto-20240101-010101.db", "12345");
  write_file(folder / "before-restore-20240102-010101.db", "123");
  write_file(folder / "notes.txt", "1");
  fs::create_directory(folder / "old");
  // The before-restore copy and notes.txt share the newest time, the auto copy is older, and the
  // subfolder is oldest.
  set_mtime(folder / "auto-20240101-010101.db", 1'700'000'000);
  set_mtime(folder / "before-restore-20240102-010101.db", 1'700'000'100);
  set_mtime(folder / "notes.txt", 1'700'000'100);
  set_mtime(folder / "old", 1'600'000'000);

  auto list = t.ok("list_auto_backups");
  // All four entries are listed, the text file and the subfolder included, so the listing filters
  // nothing by name or kind.
  ASSERT_EQ(list.size(), 4u);
  // The two entries that share a time may come in either order, so only their times are checked.
  EXPECT_EQ(list[0]["createdAt"], "2023-11-14T22:15:00Z");
  EXPECT_EQ(list[1]["createdAt"], "2023-11-14T22:15:00Z");
  EXPECT_EQ(list[2]["path"], (folder / "auto-20240101-010101.db").string());
  EXPECT_EQ(list[2]["bytes"], 5);
  EXPECT_EQ(list[2]["createdAt"], "2023-11-14T22:13:20Z");
  EXPECT_EQ(list[3]["path"], (folder / "old").string());
  // A folder is listed with 0 bytes.
  EXPECT_EQ(list[3]["bytes"], 0);

  // A manual copy into the folder is the newest entry.
  t.ok("create_backup", {{"path", (folder / "manual.db").string()}});
  // A copy made now has the newest modification time, so it comes first.
  EXPECT_EQ(t.ok("list_auto_backups")[0]["path"], (folder / "manual.db").string());
}

// A copy pruned between the folder's read and the look at its size failed
// the whole listing.
TEST(BackupListing, AnEntryGoneSinceTheFolderWasReadIsLeftOut) {
  TempDir dir;
  const fs::path copy = dir.path() / "auto-20240101-010101.db";
  write_file(copy, "12345");
  // The entry comes from the file's size and time read at the moment of the call.
  const auto entry = ombrelin::backup::listed_backup_entry(copy);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->path, copy.string());
  EXPECT_EQ(entry->bytes, 5u);
  fs::remove(copy);
  // After the file is removed the answer is empty rather than an exception, so one vanished file
  // does not fail the whole listing.
  EXPECT_FALSE(ombrelin::backup::listed_backup_entry(copy).has_value());
}

TEST(AutoBackup, NothingBeforeTheGymIsSetUp) {
  TestApp t;
  // With no gym set up, run_auto_backup makes no folder and stores no time.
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
  // 72,000 seconds is twenty hours. A stored time at least that old, or one that does not parse as
  // RFC 3339, leads to a copy. A newer time, the same instant with another offset, or a time in
  // the future does not.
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
    // The folder is removed each round, so its existence shows whether this round copied.
    fs::remove_all(folder);
    {
      auto conn = t.db();
      set_app_meta(*conn, "last_auto_backup", c.stored);
    }
    run_auto_backup(*t.state().db, t.data_dir(), now);
    auto conn = t.db();
    EXPECT_EQ(fs::exists(folder), c.copies) << c.stored;
    // A copy stores now in UTC to whole seconds. Without a copy the stored text stays exactly as
    // it was.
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
    // Names carry the day, so name order is age order. Twenty old copies plus the new one make 21,
    // and pruning to fourteen removes days 1 to 7.
    std::snprintf(name, sizeof name, "auto-202401%02d-080000.db", day);
    write_file(folder / name, "old copy");
  }
  // Names close to an automatic copy's (another prefix, upper case, another extension, no stamp)
  // are not pruned.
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
  // The new copy is named from local_stamp of now and sorts after every older automatic copy.
  EXPECT_EQ(autos.back(), "auto-" + backup::local_stamp(now) + ".db");
  for (const char* other : {"before-restore-20230101-000000.db", "AUTO-20230101-000000.db", "auto-notes.txt",
                            "manual.db"}) {
    EXPECT_TRUE(fs::exists(folder / other)) << other;
  }
  EXPECT_EQ(names.size(), 18u);
  // The backups folder is private to the user, and so is the new copy.
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / autos.back()), 0600u);
  EXPECT_EQ(read_copy(folder / autos.back()).integrity, "ok");
  // Automatic copies write no BACKUP audit row, unlike create_backup.
  EXPECT_EQ(audit_rows(t, "BACKUP"), 0);

  // Right after, the next start makes none.
  run_auto_backup(*t.state().db, t.data_dir(), now + std::chrono::hours(1));
  // Still 18: an hour later is within twenty hours of the stored time.
  EXPECT_EQ(names_in(folder).size(), 18u);
}

TEST(AutoBackup, PruneSelectsAutomaticCopiesInPathOrder) {
  // Only lower-case "auto-" names ending in ".db" with a well-formed stamp qualify. The upper-case
  // one, the one with a stray byte, the .tmp one and the .partial one do not.
  const std::vector<fs::path> listing = {"/b/auto-20240102-000000.db", "/b/before-restore-20240101-000000.db",
                                         "/b/auto-20240101-000000.db", "/b/Auto-20240101-000000.db",
                                         "/b/auto-\xff.db",           "/b/auto-x.db.tmp",
                                         "/b/.auto-x.db.1.partial"};
  // The two qualifying paths come back sorted by path, whatever their order in the listing.
  const std::vector<fs::path> expected = {"/b/auto-20240101-000000.db", "/b/auto-20240102-000000.db"};
  EXPECT_EQ(prune_auto_backups(listing), expected);
}

namespace {

std::string setup_request() {
  // A complete_setup request with no packages, serialised as one line for the driver.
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
  // The first run sets the gym up after start-up's backup step has passed, so no copy is made yet.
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
  // 20 old copies plus the new one are pruned to fourteen; the before-restore file makes 15.
  EXPECT_EQ(names_in(data / "backups").size(), 15u);
  EXPECT_TRUE(fs::exists(data / "backups" / "before-restore-20230101-000000.db"));

  auto third = run_driver(data.string(), {R"({"cmd":"app_status","args":{}})"});
  // A third start within twenty hours adds no copy.
  EXPECT_EQ(names_in(data / "backups").size(), 15u);
}

TEST(AutoBackup, FailedCopyIsReportedAndStartUpGoesOn) {
  TempDir dir;
  const auto data = dir.path() / "data";
  ASSERT_EQ(run_driver(data.string(), {setup_request()}).exit_code, 0);
  // A plain file named backups makes the copy fail at the folder.
  write_file(data / "backups", "a file where the folder should be");
  auto start = run_driver(data.string(), {R"({"cmd":"app_status","args":{}})"});
  EXPECT_EQ(start.exit_code, 0);
  EXPECT_EQ(start.err.rfind("Automatic backup failed: File error: ", 0), 0u) << start.err;
  // Exactly one line on standard error: the failure is reported once and start-up continues to
  // answer app_status.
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
  // Each refusal comes before anything is opened for writing, so the FIFO is never opened.
  for (const auto& c : cases) EXPECT_EQ(t.err(c.command, {{"path", c.path}}), c.message) << c.command << " " << c.path;
  EXPECT_FALSE(fs::exists(t.chosen_dir() / "gym.db"));
  EXPECT_FALSE(fs::exists(t.chosen_dir() / "gym.zip"));
  // The FIFO and the link to it are still there, of the same kind.
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_TRUE(fs::is_symlink(t.chosen_dir() / "link-to-pipe"));
  EXPECT_EQ(audit_rows(t, "BACKUP") + audit_rows(t, "EXPORT"), 0);
}

TEST(ChosenFiles, NothingInsideTheDataFolderButItsBackupsFolderIsATarget) {
  TestApp t;
  t.sign_in_as("OWNER");
  // The data folder's lock file, whose contents must survive every refused attempt.
  const fs::path lock = t.data_dir() / "instance.lock";
  const std::string lock_note = read_file(lock);
  fs::create_symlink(lock, t.chosen_dir() / "link-to-lock");
  fs::create_symlink(t.data_dir(), t.chosen_dir() / "link-to-data");
  const std::string inside = "This file would be inside the program's data folder. Choose a file in another folder.";

  for (const std::string command : {"create_backup", "export_data"}) {
    // Direct paths, paths through links to the lock file or to the data folder, a not-yet-existing
    // subfolder, and a ".." climb out of backups all resolve inside the data folder.
    for (const fs::path& target : {lock, t.data_dir() / "gym.db", t.data_dir() / "new" / "gym.zip",
                                   t.chosen_dir() / "link-to-lock", t.chosen_dir() / "link-to-data" / "gym.db",
                                   t.data_dir() / "backups" / ".." / "instance.lock"}) {
      EXPECT_EQ(t.err(command, {{"path", target.string()}}), inside) << command << " " << target;
    }
  }
  EXPECT_EQ(read_file(lock), lock_note);
  // A second taker is refused, so the test app still holds the folder lock after the refused
  // attempts.
  EXPECT_FALSE(DataFolderLock::try_take(t.data_dir(), "second-program")) << "the folder lock is still held";
  EXPECT_FALSE(fs::exists(t.data_dir() / "gym.db"));
  // Not even the "new" folder was created for the refused target inside the data folder.
  EXPECT_FALSE(fs::exists(t.data_dir() / "new"));
  EXPECT_EQ(audit_rows(t, "BACKUP") + audit_rows(t, "EXPORT"), 0);

  // The backups folder is where copies may go, unless a link stands in for it.
  t.ok("create_backup", {{"path", (t.data_dir() / "backups" / "manual.db").string()}});
  t.ok("export_data", {{"path", (t.data_dir() / "backups" / "manual.zip").string()}});
  fs::remove_all(t.data_dir() / "backups");
  // backups is now a link to the data folder itself. A path through it resolves to the lock file
  // and must be refused.
  fs::create_symlink(t.data_dir(), t.data_dir() / "backups");
  EXPECT_EQ(t.err("create_backup", {{"path", (t.data_dir() / "backups" / "instance.lock").string()}}), inside);
  EXPECT_EQ(read_file(lock), lock_note);
}

namespace {

// Files in a folder, with their kinds, to see that none changed.
std::map<std::string, fs::file_type> kinds_in(const fs::path& folder) {
  std::map<std::string, fs::file_type> kinds;
  // symlink_status records a link as a link, not as what it points to, so a replaced target shows
  // up as a change of kind.
  for (const auto& e : fs::directory_iterator(folder)) kinds[e.path().filename().string()] = e.symlink_status().type();
  return kinds;
}

// Names like the program's temporary files that the program never made:
// a lone companion, a FIFO and a link beside a look-alike copy, and names
// that merely resemble one. Answers the names.
std::vector<std::string> plant_look_alikes(const fs::path& folder, const fs::path& outside) {
  fs::create_directories(folder);
  std::vector<std::string> names = {
      ".gym.db.0123456789ab.partial",          ".gym.db.0123456789ab.partial-journal",
      ".gym.zip.a1b2c3d4e5f6.partial",         ".restore-check.db.00ff00ff00ff.partial-wal",
      ".gym.zip.a1b2c3d4e5f6.partial.Xy12Ab",  ".notes.partial",
      ".gym.db.0123456789AB.partial",          ".fifo.db.0123456789ab.partial",
      ".link.db.0123456789ab.partial"};
  // Ordinary files with temporary-looking names, some matching the pattern and some differing in
  // case, suffix or length.
  for (const auto& name : names) write_file(folder / name, "the user's");
  // After the files come a folder, a FIFO and a link to a file outside, each with a name the
  // program might use.
  names.push_back(".folder.db.0123456789ab.partial");
  fs::create_directory(folder / names.back());
  names.push_back(".fifo.db.0123456789ab.partial-wal");
  EXPECT_EQ(::mkfifo((folder / names.back()).c_str(), 0600), 0);
  names.push_back(".link.db.0123456789ab.partial-journal");
  fs::create_symlink(outside, folder / names.back());
  return names;
}

// A file another program is writing, under a POSIX record lock.
class RecordLockedFile {
 public:
  explicit RecordLockedFile(const fs::path& path) {
    write_file(path, "another program's");
    // O_CLOEXEC keeps the descriptor, and so the lock, out of the driver processes the test
    // starts.
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    // Zero start and length lock the whole file. F_SETLK does not wait, and the lock lasts while
    // the descriptor is open.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ::fcntl(fd_, F_SETLK, &lock);
  }
  ~RecordLockedFile() { ::close(fd_); }
  RecordLockedFile(const RecordLockedFile&) = delete;
  RecordLockedFile& operator=(const RecordLockedFile&) = delete;

 private:
  int fd_ = -1;
};

// A set-up gym whose copy and export take long enough to be killed
// half-way: 60 MB of data the export reads and the copy copies.
fs::path large_gym(const fs::path& data) {
  // The gym is set up by a driver run that must exit cleanly before rows are added directly.
  EXPECT_EQ(run_driver(data.string(), {gym_fixtures::driver_setup()}).exit_code, 0);
  db::Connection conn((data / db::kDatabaseFileName).string(), SQLite::OPEN_READWRITE);
  // 300,000 audit rows, each with 200 padding characters from SQLite's printf, so a copy or export
  // runs long enough to be caught half way.
  conn.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300000) "
      "INSERT INTO audit_log (id, action, entity, details, created_at) "
      "SELECT printf('bulk-%d', i), 'BULK', 'test', printf('%.200c', 'x') || i, '2024-01-01T00:00:00Z' FROM n");
  return data;
}

// Sends the command to a running driver and kills it (SIGKILL) as soon as
// a file of its own has data in `folder`, before the command is done.
void kill_half_way(const fs::path& data, const std::string& command, const fs::path& target) {
  // Only the target's folder is watched. The command's temporary file is expected to appear there.
  const fs::path folder = target.parent_path();
  const auto before = kinds_in(folder);
  auto driver = start_driver(data.string());
  ASSERT_NE(driver->request(gym_fixtures::driver_login()).find("\"ok\""), std::string::npos);
  ASSERT_TRUE(driver->send(gym_fixtures::driver_request(command, {{"path", target.string()}})));
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  for (bool writing = false; !writing;) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "nothing was written";
    // If the target already exists the command finished, and there is nothing half done left to
    // clean.
    ASSERT_FALSE(fs::exists(target)) << command << " finished before it could be killed";
    std::error_code ec;
    // The error_code overloads keep a file that vanishes or changes during the scan from throwing.
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      if (!before.contains(e.path().filename().string()) && e.is_regular_file(ec) && e.file_size(ec) > 0) writing = true;
    }
  }
  ::kill(driver->pid(), SIGKILL);
  driver->finish();
  // Something new must remain after the kill; otherwise the next start would have nothing to
  // clean.
  ASSERT_NE(kinds_in(folder), before) << "the killed command left nothing to clean up";
}

}  // namespace

TEST(TemporaryFiles, NothingTheProgramDidNotMakeIsEverRemoved) {
  TempDir dir;
  const auto data = dir.path() / "data";
  const auto chosen = dir.path() / "usb";
  const auto outside = dir.path() / "outside.txt";
  write_file(outside, "linked to");
  ASSERT_EQ(run_driver(data.string(), {gym_fixtures::driver_setup()}).exit_code, 0);
  std::map<fs::path, std::map<std::string, fs::file_type>> before;
  // The look-alikes go into the data folder, its backups folder and the chosen folder, and their
  // kinds are recorded.
  for (const fs::path& folder : {data, data / "backups", chosen}) {
    const auto planted = plant_look_alikes(folder, outside);
    const auto kinds = kinds_in(folder);
    for (const auto& name : planted) before[folder][name] = kinds.at(name);
  }
  // A temporary-looking file under another program's record lock in the chosen folder. It must be
  // neither removed nor changed.
  RecordLockedFile locked(chosen / ".held.db.0123456789ab.partial");
  before[chosen][".held.db.0123456789ab.partial"] = fs::file_type::regular;

  // A copy and an export into each folder, then another start.
  const auto run = run_driver(
      data.string(), {gym_fixtures::driver_login(),
                      gym_fixtures::driver_request("create_backup", {{"path", (chosen / "gym.db").string()}}),
                      gym_fixtures::driver_request("export_data", {{"path", (chosen / "gym.zip").string()}}),
                      gym_fixtures::driver_request("create_backup", {{"path", (data / "backups" / "gym.db").string()}}),
                      gym_fixtures::driver_request("export_data", {{"path", (data / "backups" / "gym.zip").string()}})});
  // Every copy and export succeeds despite the look-alikes beside them.
  for (const auto& answer : gym_fixtures::driver_answers(run)) EXPECT_TRUE(answer.contains("ok")) << answer.dump();
  // A second start runs the removal of noted temporary files.
  ASSERT_EQ(run_driver(data.string(), {gym_fixtures::driver_request("app_status")}).exit_code, 0);

  // Every planted name still exists, with the same kind.
  for (const auto& [folder, kinds] : before) {
    auto after = kinds_in(folder);
    for (const auto& [name, kind] : kinds) {
      ASSERT_TRUE(after.contains(name)) << folder / name << " was removed";
      EXPECT_EQ(after[name], kind) << folder / name;
    }
  }
  // The locked file's contents and the file the planted link points to are both unchanged.
  EXPECT_EQ(read_file(chosen / ".held.db.0123456789ab.partial"), "another program's");
  EXPECT_EQ(read_file(outside), "linked to");
  EXPECT_TRUE(fs::exists(chosen / "gym.db") && fs::exists(chosen / "gym.zip"));
}

TEST(TemporaryFiles, WhatAKilledCopyOrExportLeftIsRemovedAtTheNextStart) {
  struct Case {
    std::string command;
    std::string folder;  // below the test's folder
    std::string name;
  };
  const Case cases[] = {
      {"create_backup", "usb", "gym.db"},
      {"export_data", "usb", "gym.zip"},
      {"create_backup", "data/backups", "gym.db"},
  };
  TempDir dir;
  const fs::path data = large_gym(dir.path() / "data");
  fs::create_directories(dir.path() / "usb");
  write_file(dir.path() / "usb" / "notes.txt", "the user's");
  // Each case kills the command half way. The next start must return the folder to its prior
  // listing and leave no notes.
  for (const auto& c : cases) {
    const fs::path folder = dir.path() / c.folder;
    fs::create_directories(folder);
    const auto before = kinds_in(folder);
    kill_half_way(data, c.command, folder / c.name);
    const auto start = run_driver(data.string(), {gym_fixtures::driver_request("app_status")});
    EXPECT_EQ(start.exit_code, 0) << start.err;
    EXPECT_EQ(kinds_in(folder), before) << c.command << " into " << c.folder;
    // The notes folder is empty once the start has cleaned up.
    EXPECT_TRUE(names_in(backup::temporary_file_notes(data)).empty()) << c.command;
  }
}

using testing_support::killed_while;

TEST(TemporaryFiles, TheNextStartRemovesExactlyTheNotedFilesWhereTheyWereMade) {
  struct Case {
    std::string name;
    // What happens to the temporary file after the kill; answers the paths
    // that must still exist.
    std::function<std::vector<fs::path>(const fs::path& file, const fs::path& folder)> then;
    bool renamed_before_the_kill = false;
  };
  const Case cases[] = {
      {"left as it was", [](const fs::path&, const fs::path&) { return std::vector<fs::path>{}; }},
      {"its folder became a link",
       [](const fs::path& file, const fs::path& folder) {
         // The folder is moved and a link takes its place, so the noted path now runs through a
         // link. Nothing under it may be removed.
         const fs::path moved = folder.parent_path() / "moved";
         fs::rename(folder, moved);
         fs::create_symlink(moved, folder);
         return std::vector<fs::path>{folder, moved / file.filename(), moved / (file.filename().string() + "-wal")};
       }},
      // What stands there now is not the program's, nor is then what
      // stands beside it.
      {"another file was moved onto its name",
       [](const fs::path& file, const fs::path& folder) {
         // Another file now has the noted name, with another inode. It and its -wal neighbour are
         // kept.
         write_file(folder / "other", "newer");
         fs::rename(folder / "other", file);
         return std::vector<fs::path>{file, file.string() + "-wal"};
       }},
      {"a link took its name",
       [](const fs::path& file, const fs::path& folder) {
         // A link now has the noted name. The link, the -wal beside it and the link's target are
         // kept.
         fs::remove(file);
         write_file(folder.parent_path() / "target", "linked to");
         fs::create_symlink(folder.parent_path() / "target", file);
         return std::vector<fs::path>{file, file.string() + "-wal", folder.parent_path() / "target"};
       }},
      {"renamed to its final name", [](const fs::path&, const fs::path& folder) {
         // The file reached its final name before the kill; final.db stays.
         return std::vector<fs::path>{folder / "final.db"};
       }, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    const fs::path data = root / "data";
    const fs::path folder = root / "usb";
    fs::create_directories(data);
    fs::create_directories(folder);
    const fs::path made = root / "made-path";
    // The body makes a TemporaryCopy, writes it and a -wal beside it, and writes its path into
    // `made` so the test learns it after the kill.
    killed_while([&](const std::function<void()>& die) {
      backup::TemporaryCopy file(folder / "final.db", data);
      write_file(file.path(), "half a copy");
      write_file(file.path().string() + "-wal", "its log");
      write_file(made, file.path().string());
      if (c.renamed_before_the_kill) {
        fs::remove(file.path().string() + "-wal");
        fs::rename(file.path(), folder / "final.db");
      }
      die();
    });
    const fs::path file = read_file(made);
    // An empty path would mean the body died before writing `made`.
    ASSERT_FALSE(file.empty()) << c.name;
    const auto kept = c.then(file, folder);

    // What the next start runs: it removes only noted files that are still the ones the program
    // made.
    backup::remove_noted_temporary_files(data);
    std::vector<fs::path> left;
    // Lists every non-folder and every link below root, without following links to folders.
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (!e.is_directory() || e.is_symlink()) left.push_back(e.path());
    }
    std::vector<fs::path> expected = kept;
    expected.push_back(made);
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    // Only the case's kept paths and `made` remain. When the file was left as it was, it and its
    // -wal are gone.
    EXPECT_EQ(left, expected) << c.name;
    // Every note is removed, whether or not its file was.
    EXPECT_TRUE(names_in(backup::temporary_file_notes(data)).empty()) << c.name;
  }
}

TEST(TemporaryFiles, ANoteWithoutTheFilesIdentityRemovesNothing) {
  // A note names its file by path, a NUL, then device and inode. One cut
  // short before the identity, in each place a note can lie, names the
  // owner's own file.
  struct Case {
    std::string place;
    std::function<void(const fs::path& data, const std::string& note)> write_note;
  };
  const Case cases[] = {
      {"a note file of its own",
       [](const fs::path& data, const std::string& note) {
         // A note written as its own file in the notes folder.
         fs::create_directories(backup::temporary_file_notes(data));
         write_file(backup::temporary_file_notes(data) / "0123456789abcdef", note);
       }},
      {"a reserved slot",
       [](const fs::path& data, const std::string& note) {
         // A note written over the start of the reserved note space.
         backup::reserve_note_space(data);
         std::fstream reserved(backup::reserved_note_space(data), std::ios::in | std::ios::out | std::ios::binary);
         reserved.write(note.data(), static_cast<std::streamsize>(note.size()));
       }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    const fs::path data = root / "data";
    fs::create_directories(data);
    const fs::path owners = root / "owners-spreadsheet.ods";
    write_file(owners, "the owner's figures");
    write_file(owners.string() + "-wal", "beside it");
    // The path and a NUL, with no device or inode after it.
    c.write_note(data, owners.string() + std::string(1, '\0'));

    backup::remove_noted_temporary_files(data);
    // The owner's file and its -wal neighbour are untouched, yet the note itself is removed.
    EXPECT_EQ(read_file(owners), "the owner's figures") << c.place;
    EXPECT_EQ(read_file(owners.string() + "-wal"), "beside it") << c.place;
    EXPECT_TRUE(names_in(backup::temporary_file_notes(data)).empty()) << c.place;
  }
}
