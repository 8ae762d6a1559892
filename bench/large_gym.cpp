/*
 * Builds a benchmark SQLite database once per day under the temporary folder and hands out private
 * copies of it. large_gym reuses today's file when it exists; otherwise it deletes older gym files
 * and builds a new one, first into a side file that is renamed into place only once it is
 * complete. GymCopy copies that file into a fresh folder made by mkdtemp. It either sets the
 * last_auto_backup key or deletes it, and removes the whole folder when destroyed.
 */
#include "large_gym.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/crypto.hpp"
#include "db/database.hpp"
#include "core/clock.hpp"
#include "db/meta.hpp"

namespace bench::embedded {
extern const std::string_view large_gym_sql;
}

namespace bench {
namespace {

namespace fs = std::filesystem;
using namespace ombrelin;

fs::path gym_folder() { return fs::temp_directory_path() / "ombrelin-large-gym"; }

// Today's file for this script and schema: a changed script builds anew.
std::string gym_file_name() {
  // The script text and the schema version together feed the hash, so a change to either yields a
  // different 12-hex-digit name.
  const std::string key = std::string(embedded::large_gym_sql) + std::to_string(db::kSchemaVersion);
  return "gym-" + local_today() + "-" + crypto::sha256_hex(key).substr(0, 12) + ".db";
}

void remove_older_gyms(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    // Matches every file starting with "gym-", including a ".building" file left by a failed run.
    if (entry.path().filename().string().starts_with("gym-")) fs::remove(entry.path());
  }
}

void build(const fs::path& target) {
  const fs::path building = target.string() + ".building";
  // Clears a partial build left by an earlier crash before SQLite opens the name.
  fs::remove(building);
  {
    db::Connection conn(building.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // A throw-away file until it is renamed: no journal, no syncs.
    conn.exec(
        "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -1000000; "
        "PRAGMA temp_store = MEMORY;");
    db::run_migrations(conn);
    // The secondary indexes of the two big tables are built after their
    // rows, which is many times faster than growing them row by row.
    std::vector<std::pair<std::string, std::string>> indexes;
    {
      auto s = db::statement(conn,
                             "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                             "AND tbl_name IN ('attendance', 'device_events')");
      while (s.executeStep()) indexes.emplace_back(db::text(s, 0), db::text(s, 1));
    }
    db::Transaction tx(conn);
    // Indexes are dropped inside the same transaction as the inserts, so a failure leaves neither
    // the drop nor the rows.
    for (const auto& index : indexes) conn.exec("DROP INDEX " + index.first);
    conn.exec(std::string(embedded::large_gym_sql));
    for (const auto& index : indexes) conn.exec(index.second);
    tx.commit();
    // Set after the commit, so every copy of the file opens in WAL mode.
    conn.exec("PRAGMA journal_mode = WAL");
  }
  // Runs only after the inner scope has closed the connection, so the target name never points at
  // a half-written file.
  fs::rename(building, target);
}

}  // namespace

fs::path large_gym() {
  const fs::path folder = gym_folder();
  const fs::path target = folder / gym_file_name();
  if (fs::exists(target)) return target;
  fs::create_directories(folder);
  remove_older_gyms(folder);
  std::fprintf(stderr, "Building the large gym in %s (once a day, about a minute)...\n", target.c_str());
  build(target);
  return target;
}

GymCopy::GymCopy(bool copy_due) {
  std::string pattern = (fs::temp_directory_path() / "ombrelin-bench-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, which is why the mutable buffer is passed.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a folder for the gym copy");
  dir_ = pattern;
  fs::copy_file(large_gym(), database());
  db::Connection conn(database().string(), SQLite::OPEN_READWRITE);
  if (copy_due) {
    conn.exec("DELETE FROM app_meta WHERE key = 'last_auto_backup'");
  } else {
    set_app_meta(conn, "last_auto_backup", now_timestamp());
  }
}

GymCopy::~GymCopy() {
  std::error_code ignored;
  // Uses the error_code overload so the destructor never throws.
  fs::remove_all(dir_, ignored);
}

fs::path GymCopy::database() const { return dir_ / db::kDatabaseFileName; }

void GymCopy::make_copy_due() const {
  db::Connection conn(database().string(), SQLite::OPEN_READWRITE);
  conn.exec("DELETE FROM app_meta WHERE key = 'last_auto_backup'");
}

}  // namespace bench
