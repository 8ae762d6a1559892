// A gym database that is damaged where the program reads its own state, or
// cut to nothing, is never opened as a gym awaiting setup: the start says
// what happened and names the newest copy.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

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

constexpr std::string_view kStartFailure = "error while running Ombrelin Zorivar: ";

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

// 32 bytes of the table's root page overwritten from `offset` on (counted
// from the page's end when negative), as a disk fault leaves them.
void scramble_root_page(const fs::path& database, const std::string& table, int64_t offset) {
  int64_t page = 0;
  int64_t page_size = 0;
  {
    db::Connection conn(database.string(), SQLite::OPEN_READONLY);
    page = db::scalar_integer(conn, "SELECT rootpage FROM sqlite_schema WHERE name = ?1", table);
    page_size = db::scalar_integer(conn, "PRAGMA page_size");
  }
  ASSERT_FALSE(fs::exists(database.string() + "-wal") && fs::file_size(database.string() + "-wal") > 0);
  std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp((page - 1) * page_size + (offset < 0 ? page_size + offset : offset));
  for (int i = 0; i < 32; ++i) file.put(static_cast<char>((i * 97 + 53) & 0xff));
}

std::string newest_copy_sentence(const fs::path& data) { return "The newest copy on this PC is " + newest_copy(data)->string() + ", saved "; }

}  // namespace

TEST(DamagedDatabase, TheStartSaysTheStateTablesAreDamagedAndNamesTheNewestCopy) {
  struct Case {
    std::string table;
    int64_t offset;  // into its root page: its header, its cell pointers, the last rows' bytes
  };
  const Case cases[] = {{"app_meta", 0}, {"app_meta", 8}, {"app_meta", -64}, {"users", 0}, {"tenant", 0}, {"branch", 0}};
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path data = gym_with_a_copy(dir);
    const fs::path database = data / db::kDatabaseFileName;
    scramble_root_page(database, c.table, c.offset);
    const std::string damaged = file_bytes(database);

    const auto start = run_driver(data.string(), {gym_fixtures::driver_request("app_status")});
    EXPECT_NE(start.exit_code, 0) << c.table << " " << c.offset << ": " << start.out;
    EXPECT_EQ(start.err.rfind(std::string(kStartFailure) + "The gym database is damaged: " + database.string() + ". " +
                                  newest_copy_sentence(data), 0),
              0u)
        << c.table << " " << c.offset << ": " << start.err;
    EXPECT_EQ(start.out, "") << c.table;
    EXPECT_EQ(file_bytes(database), damaged) << c.table << ": the damaged file was written to";
  }
}

TEST(DamagedDatabase, AnEmptyFileBesideCopiesIsNotOpenedAsANewGym) {
  TempDir dir;
  const fs::path data = gym_with_a_copy(dir);
  const fs::path database = data / db::kDatabaseFileName;
  fs::resize_file(database, 0);

  const auto start = run_driver(data.string(), {gym_fixtures::driver_request("app_status")});
  EXPECT_NE(start.exit_code, 0) << start.out;
  EXPECT_EQ(start.err.rfind(std::string(kStartFailure) + "The gym database is empty: " + database.string() +
                                ", but copies of it exist. " + newest_copy_sentence(data), 0),
            0u)
      << start.err;
  EXPECT_EQ(fs::file_size(database), 0u);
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
