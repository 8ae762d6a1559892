// A gym database that is damaged where the program reads its own state, or
// cut to nothing, is never opened as a gym awaiting setup nor answers a wrong
// password: the program says what happened, names the newest copy and
// restores over it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <vector>

#include "app/gym_database.hpp"
#include "backend/gym_fixtures.hpp"
#include "backup/backup_folder.hpp"
#include "db/database.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

using namespace ombrelin;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// A set-up gym that has started since its setup, so backups/ holds a copy.
fs::path gym_with_a_copy(const TempDir& dir) {
  const fs::path data = dir / "data";
  EXPECT_EQ(run_driver(data.string(), {gym_fixtures::driver_setup()}).exit_code, 0);
  EXPECT_EQ(run_driver(data.string(), {gym_fixtures::driver_request("app_status")}).exit_code, 0);
  EXPECT_TRUE(newest_copy(data).has_value());
  return data;
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using gym_fixtures::scramble_root_page;

// A copy stands alone: where the live file's header names its log (bytes 18
// and 19), the copy's names the rollback journal. Every other byte is the
// file's own.
std::string as_a_copy(std::string bytes) {
  if (bytes.size() > 19) bytes[18] = bytes[19] = 1;
  return bytes;
}

std::string newest_copy_sentence(const fs::path& data) { return "The newest copy on this PC is " + newest_copy(data)->string() + ", saved "; }

fs::path log_of(const fs::path& database) { return database.string() + "-wal"; }

// The file cut to nothing while its log still holds the last changes, as a
// disk fault can leave it: the log's frames are the table made here.
void empty_with_its_log_holding_data(const fs::path& database) {
  std::string log;
  {
    db::Connection conn(database.string(), SQLite::OPEN_READWRITE);
    conn.exec("PRAGMA wal_autocheckpoint = 0");
    conn.exec("CREATE TABLE kept_by_the_log(x TEXT); INSERT INTO kept_by_the_log VALUES ('the last payment')");
    log = file_bytes(log_of(database));
  }
  ASSERT_FALSE(log.empty());
  std::ofstream(log_of(database), std::ios::binary) << log;
  fs::remove(database.string() + "-shm");
  fs::resize_file(database, 0);
}

// Where start-up set the log of an empty file aside: one file beside it.
std::vector<fs::path> kept_logs(const fs::path& database) {
  std::vector<fs::path> kept;
  const std::string prefix = log_of(database).filename().string() + ".kept-";
  for (const auto& entry : fs::directory_iterator(database.parent_path())) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) kept.push_back(entry.path());
  }
  return kept;
}

}  // namespace

// Damaged where the program reads its own state, or cut to nothing: the
// program starts, says so in its status and in every answer but the
// restore's, leaves the file as it is, and a restore of the named copy puts
// the gym back with the damaged file kept byte for byte.
TEST(DamagedDatabase, TheProgramSaysWhatIsWrongNamesTheNewestCopyAndRestoresOverIt) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> damage;
    // What the owner is told, up to the newest copy's sentence.
    std::function<std::string(const fs::path&)> said;
  };
  const auto scrambled = [](std::string table, int64_t offset) {
    // Into its root page: its header, its cell pointers, the last rows' bytes.
    return [table, offset](const fs::path& database) { scramble_root_page(database, table, offset); };
  };
  const auto damaged = [](const fs::path& database) {
    return "The gym database is damaged: " + database.string() + ". ";
  };
  const auto emptied = [](const fs::path& database) {
    return "The gym database is empty: " + database.string() + ", but copies of it exist. ";
  };
  const Case cases[] = {
      {"app_meta header", scrambled("app_meta", 0), damaged},
      {"app_meta cells", scrambled("app_meta", 8), damaged},
      {"app_meta rows", scrambled("app_meta", -64), damaged},
      {"users", scrambled("users", 0), damaged},
      {"tenant", scrambled("tenant", 0), damaged},
      {"branch", scrambled("branch", 0), damaged},
      {"0 bytes", [](const fs::path& database) { fs::resize_file(database, 0); }, emptied},
      {"0 bytes, its log holding data", empty_with_its_log_holding_data,
       [](const fs::path& database) {
         const auto kept = kept_logs(database);
         return "The gym database is damaged: " + database.string() +
                ". It is empty, but its log held data, which is kept as " +
                (kept.size() == 1 ? kept[0].string() : std::string("(no one file)")) + ". ";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path data = gym_with_a_copy(dir);
    const fs::path database = data / db::kDatabaseFileName;
    c.damage(database);
    const std::string before = file_bytes(database);
    const std::string log_before = fs::exists(log_of(database)) ? file_bytes(log_of(database)) : "";
    const fs::path copy = *newest_copy(data);

    const fs::path notes = dir / "notes.db";
    std::ofstream(notes) << "not a backup";

    const auto start = run_driver(
        data.string(), {gym_fixtures::driver_request("app_status"), gym_fixtures::driver_login(),
                        gym_fixtures::driver_setup(), gym_fixtures::driver_request("list_members"),
                        gym_fixtures::driver_request("startup_status"),
                        gym_fixtures::driver_request("restore_backup", {{"path", notes.string()}}),
                        gym_fixtures::driver_login()});
    ASSERT_EQ(start.exit_code, 0) << start.err;
    const std::string said = c.said(database) + newest_copy_sentence(data);
    EXPECT_NE(start.err.find(said), std::string::npos) << start.err;
    const auto answers = gym_fixtures::driver_answers(start);
    ASSERT_EQ(answers.size(), 7u) << start.out;
    const auto& status = answers[0]["ok"];
    ASSERT_TRUE(status["databaseProblem"].is_string()) << start.out;
    const std::string problem = status["databaseProblem"].get<std::string>();
    EXPECT_EQ(problem.rfind(said, 0), 0u) << problem;
    EXPECT_EQ(status["user"], nullptr);
    // Never a wrong password, never a new gym set up over the old one.
    EXPECT_EQ(answers[1]["err"], problem);
    EXPECT_EQ(answers[2]["err"], problem);
    EXPECT_EQ(answers[3]["err"], problem);
    // The gateway is not started, and start-up does not wait for it.
    EXPECT_EQ(answers[4]["ok"]["done"], 3) << answers[4].dump();
    // A file that is no backup is refused as such, and the problem stands.
    EXPECT_EQ(answers[5]["err"], "This file is not an Ombrelin Zorivar backup.");
    EXPECT_EQ(answers[6]["err"], problem);
    EXPECT_EQ(file_bytes(database), before) << "the damaged file was written to";
    EXPECT_EQ(newest_copy(data), copy) << "a copy was made of the damaged file";

    const auto mended = run_driver(data.string(), {gym_fixtures::driver_request("restore_backup", {{"path", copy.string()}}),
                                                   gym_fixtures::driver_request("app_status"),
                                                   gym_fixtures::driver_login()});
    ASSERT_EQ(mended.exit_code, 0) << mended.err;
    const auto after = gym_fixtures::driver_answers(mended);
    ASSERT_EQ(after.size(), 3u) << mended.out;
    EXPECT_EQ(after[0], (nlohmann::ordered_json{{"ok", nullptr}})) << mended.out;
    EXPECT_EQ(after[1]["ok"]["databaseProblem"], nullptr) << mended.out;
    EXPECT_EQ(after[1]["ok"]["setupComplete"], true);
    EXPECT_EQ(after[1]["ok"]["gymName"], "Iron Temple");
    EXPECT_EQ(after[2], (nlohmann::ordered_json{{"ok", true}})) << mended.out;
    std::vector<fs::path> safety;
    for (const auto& entry : fs::directory_iterator(backup::backups_folder(data))) {
      if (entry.path().filename().string().rfind("before-restore-", 0) == 0) safety.push_back(entry.path());
    }
    ASSERT_EQ(safety.size(), 1u);
    EXPECT_EQ(file_bytes(safety[0]), as_a_copy(before)) << "the safety copy is not the damaged file as it was";
    // What the log held is kept byte for byte through the start and the restore.
    const auto kept = kept_logs(database);
    if (log_before.empty()) {
      EXPECT_TRUE(kept.empty());
    } else {
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(file_bytes(kept[0]), log_before) << "the log of the empty file was not kept as it was";
    }
  }
}

TEST(DamagedDatabase, AnEmptyFileWithNoCopiesIsANewGym) {
  TempDir dir;
  const fs::path data = dir / "data";
  fs::create_directories(data);
  std::ofstream(data / db::kDatabaseFileName, std::ios::binary).flush();

  const auto start = run_driver(data.string(), {gym_fixtures::driver_request("app_status")});
  ASSERT_EQ(start.exit_code, 0) << start.err;
  EXPECT_NE(start.out.find("\"setupComplete\":false"), std::string::npos) << start.out;
}

// With no copy to restore, an empty file whose log holds data is still no
// new gym: the setup would write a new gym over what the log held.
TEST(DamagedDatabase, AnEmptyFileWhoseLogHoldsDataIsNeverANewGym) {
  TempDir dir;
  const fs::path data = gym_with_a_copy(dir);
  fs::remove_all(backup::backups_folder(data));
  const fs::path database = data / db::kDatabaseFileName;
  empty_with_its_log_holding_data(database);
  const std::string log_before = file_bytes(log_of(database));

  const auto start = run_driver(data.string(), {gym_fixtures::driver_request("app_status"), gym_fixtures::driver_setup()});
  ASSERT_EQ(start.exit_code, 0) << start.err;
  const auto answers = gym_fixtures::driver_answers(start);
  ASSERT_EQ(answers.size(), 2u) << start.out;
  const auto kept = kept_logs(database);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(answers[0]["ok"]["databaseProblem"],
            "The gym database is damaged: " + database.string() +
                ". It is empty, but its log held data, which is kept as " + kept[0].string() +
                ". There is no copy of it in " + backup::backups_folder(data).string() + ".")
      << start.out;
  EXPECT_EQ(answers[1]["err"], answers[0]["ok"]["databaseProblem"]);
  EXPECT_EQ(file_bytes(kept[0]), log_before);
  EXPECT_EQ(fs::file_size(database), 0u);
}

TEST(DamagedDatabase, TheNewestCopyIsTheLatestWrittenDatabaseFile) {
  TempDir dir;
  const fs::path backups = backup::backups_folder(dir.path());
  fs::create_directories(backups);
  const auto database_file = [&](const std::string& name, std::time_t written) {
    { db::Connection(( backups / name).string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec("CREATE TABLE t(x)"); }
    struct timespec times[2] = {{written, 0}, {written, 0}};
    ::utimensat(AT_FDCWD, (backups / name).c_str(), times, 0);
  };
  EXPECT_FALSE(newest_copy(dir.path()).has_value());
  database_file("auto-20240101-080000.db", 1'700'000'000);
  database_file("before-restore-20240102-080000.db", 1'700'100'000);
  database_file("manual.db", 1'700'050'000);
  // Newer, but no database, or not a plain file.
  std::ofstream(backups / "notes.db") << "text of the owner's";
  fs::create_directory(backups / "folder.db");
  fs::create_symlink(backups / "manual.db", backups / "link.db");
  EXPECT_EQ(newest_copy(dir.path()), backups / "before-restore-20240102-080000.db");
}

// A restore over damage keeps the damaged file as its safety copy, the newest
// of all: the owner is pointed past it to the newest copy a restore takes.
TEST(DamagedDatabase, TheNewestCopyNamedIsOneWhoseStateIsSound) {
  TempDir dir;
  const fs::path backups = backup::backups_folder(dir.path());
  fs::create_directories(backups);
  const auto copy_with_state = [&](const std::string& name, std::time_t written, bool damaged) {
    {
      db::Connection conn((backups / name).string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      conn.exec("CREATE TABLE app_meta(key TEXT PRIMARY KEY, value TEXT)");
      for (int i = 0; i < 40; ++i) {
        db::execute(conn, "INSERT INTO app_meta(key, value) VALUES (?1, ?2)", "key-" + std::to_string(i),
                    std::string(40, 'v'));
      }
    }
    if (damaged) scramble_root_page(backups / name, "app_meta", -200);
    struct timespec times[2] = {{written, 0}, {written, 0}};
    ::utimensat(AT_FDCWD, (backups / name).c_str(), times, 0);
  };
  copy_with_state("auto-20240101-080000.db", 1'700'000'000, false);
  copy_with_state("before-restore-20240102-080000.db", 1'700'100'000, true);
  EXPECT_EQ(newest_copy(dir.path()), backups / "auto-20240101-080000.db");

  // Every copy damaged: the newest is still named rather than none.
  fs::remove(backups / "auto-20240101-080000.db");
  copy_with_state("auto-20240101-080000.db", 1'700'000'000, true);
  EXPECT_EQ(newest_copy(dir.path()), backups / "before-restore-20240102-080000.db");
}
