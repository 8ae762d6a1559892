/*
 * Runs the restore_backup command against real and deliberately bent backup files and checks what
 * each run leaves behind. Most backups are made by a second TestApp and then changed with SQL or
 * raw byte writes; the restore then runs through TestApp, AppOnFolder or the driver. After each
 * run the tests compare the live data, the before-restore- safety copies, the session, the
 * gateway's generation counter and the audit log with what came before. Refused files must leave
 * all of these untouched, while accepted ones replace the data, sign everybody out and restart the
 * gateway. FailingOpen, FailingExchange, HeldOpen, SmallDisk, BackupsElsewhere, a forked sqlite3
 * shell and forked children that end mid-restore push the restore into its failure and fallback
 * paths. expect_refused_by_both_restores runs each bent file through both the owner's restore on a
 * set-up gym and the set-up wizard's restore on an empty folder.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "core/crypto.hpp"
#include "support/small_disk.hpp"
#include "app/data_folder_lock.hpp"
#include "attendance/fingerprint_links.hpp"
#include "dashboard/opening_hours.hpp"
#include "payments/receipt_design.hpp"
#include "payroll/payslip_math.hpp"
#include "backup/backup_folder.hpp"
#include "backup/database_copy.hpp"
#include "backup/live_file_swap.hpp"
#include "backup/restore_limit_checks.hpp"
#include "backup/restore_source.hpp"
#include "backup/temporary_copy.hpp"
#include "db/meta.hpp"
#include "db/schema_scripts.hpp"
#include "support/admin_fixtures.hpp"
#include "support/failing_exchange.hpp"
#include "support/failing_open.hpp"
#include "support/held_open.hpp"
#include "support/gym_fixture.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal_simulator.hpp"
#include "support/test_app.hpp"
#include "state/guards.hpp"
#include "users/secrets.hpp"

using namespace ombrelin;
using namespace testing_support;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The owner's password. owner_with_password stores its hash, the restores send it as
// ownerPassword, and owner_signs_in signs in with it and kEmail.
constexpr const char* kPassword = "correct horse battery";
constexpr const char* kEmail = "owner@iron.example";

// A real backup of another gym, made the way the program makes them.
fs::path make_backup(const fs::path& folder, const std::string& gym_name = "Source Gym", bool set_up = true) {
  // Builds the backup in a TestApp of its own, which is destroyed on return, so only the file
  // outlives the call and the test's live TestApp never shares its data folder. The gym gets an
  // owner and one member named after the gym.
  TestApp source;
  source.seed_gym(gym_name);
  // The file is named after the gym, so "First Gym" becomes "First Gym.db" in `folder`. Tests that
  // restore a gym made here can therefore check gym_name against the name they passed in.
  const fs::path path = folder / (gym_name + ".db");
  source.add_user("OWNER", "owner");
  auto conn = source.db();
  insert_member(*conn, "Member of " + gym_name);
  // Without the setup_complete row the gym counts as never set up. The two-restores test and the
  // replaced-file test use this to restore with no session and no password.
  if (!set_up) db::execute(*conn, "DELETE FROM app_meta WHERE key = 'setup_complete'");
  // Made the program's own way from an open connection, so each test starts from a file the
  // restore should accept and bends only the part it means to bend.
  backup::backup_database_to(*conn, path, source.data_dir());
  return path;
}

// Returns an empty string when there is no tenant row, which is how the tests recognise a data
// folder that still holds no gym.
std::string gym_name(TestApp& t) {
  auto conn = t.db();
  auto row = db::query_optional_row(*conn, "SELECT name FROM tenant");
  return row ? db::text(*row, 0) : "";
}

std::string owner_with_password(TestApp& t) {
  // Signs in as the owner first, so the row updated is the signed-in owner's. It then gets
  // kPassword's hash and kEmail, which the restore's password check and owner_signs_in depend on.
  // Tests call it again after each successful restore, because a restore leaves nobody signed in.
  const auto id = t.sign_in_as("OWNER");
  auto conn = t.db();
  db::execute(*conn, "UPDATE users SET password_hash = ?1, email = ?2 WHERE id = ?3", users::hash_secret(kPassword),
              kEmail, id);
  return id;
}

// The live gym a restore would replace: the owner, whose password the
// restore asks for, and one member.
void current_gym(TestApp& t) {
  owner_with_password(t);
  auto conn = t.db();
  insert_member(*conn, "Current member");
}

// Signs out and in again with the owner's e-mail and password.
bool owner_signs_in(TestApp& t) {
  // Signing out first makes the result depend on the e-mail and password alone. It is true only
  // when the command succeeds and answers the JSON literal true; the refusal tests use it to show
  // the owner's credentials survived.
  t.sign_out();
  const auto answer = t.call("local_email_login", {{"email", kEmail}, {"password", kPassword}});
  return answer.ok && answer.json == "true";
}

// A snapshot of the live database for before-and-after comparisons. A count of -1 marks a field
// that live_facts never filled.
struct LiveFacts {
  std::string gym;
  int64_t members = -1;
  std::string integrity;
  std::string journal_mode;
  int64_t page_size = 0;
  int64_t restore_rows = -1;
};

// Every value is read on one connection from t.db(), so the snapshot shows what the program itself
// sees. That includes the journal mode and page size, which a failed restore must leave as they
// were.
LiveFacts live_facts(TestApp& t) {
  auto conn = t.db();
  LiveFacts facts;
  auto gym = db::query_optional_row(*conn, "SELECT name FROM tenant");
  facts.gym = gym ? db::text(*gym, 0) : "";
  facts.members = db::scalar_integer(*conn, "SELECT COUNT(*) FROM members");
  facts.integrity = db::text(db::query_row(*conn, "PRAGMA integrity_check"), 0);
  facts.journal_mode = db::text(db::query_row(*conn, "PRAGMA journal_mode"), 0);
  facts.page_size = db::scalar_integer(*conn, "PRAGMA page_size");
  facts.restore_rows = db::scalar_integer(*conn, "SELECT COUNT(*) FROM audit_log WHERE action = 'RESTORE'");
  return facts;
}

// Names in the data folder other than the database and its companions.
std::vector<std::string> stray_files(TestApp& t) {
  // Any name returned here is something a restore left behind. Names starting with the database
  // file's name cover the database and its -wal, -shm and -journal companions. The backups folder,
  // the folder lock and the reserved note space belong to the program and are not counted.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(t.data_dir())) {
    const auto name = e.path().filename().string();
    const bool expected = name.starts_with("ombrelin-offline.db") || name == "backups" ||
                          e.path() == DataFolderLock::lock_file(t.data_dir()) ||
                          e.path() == backup::reserved_note_space(t.data_dir());
    if (!expected) names.push_back(name);
  }
  return names;
}

uint64_t gateway_generation(TestApp& t) {
  // Both fields are guarded by the gateway's mutex, so they are read under it. The tests expect
  // the generation to grow by 2 over a restore that stopped and restarted the gateway, and not at
  // all over one refused before anything was touched.
  std::lock_guard lock(t.state().gateway->mutex);
  return t.state().gateway->generation;
}

std::string gateway_state(TestApp& t) {
  std::lock_guard lock(t.state().gateway->mutex);
  return t.state().gateway->status.state;
}

// True only when the gateway on that port answers /health with the body OK.
bool health_answers(uint16_t port) { return terminal_request(port, "GET", "/health").body == "OK"; }

std::vector<std::string> safety_copies(TestApp& t) {
  // Returns an empty list when the backups folder does not exist yet, which is the state a refused
  // restore must leave. Only names with the before-restore- prefix count, so other backups in the
  // folder are ignored.
  std::vector<std::string> names;
  const fs::path folder = t.data_dir() / "backups";
  if (!fs::exists(folder)) return names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const auto name = e.path().filename().string();
    if (name.starts_with("before-restore-")) names.push_back(name);
  }
  return names;
}

std::string file_digest(const fs::path& path) {
  // Returns the SHA-256 of the whole file as hex. Equal digests before and after show that a
  // backup or safety copy was not written to at all.
  std::ifstream in(path, std::ios::binary);
  return crypto::sha256_hex(std::string(std::istreambuf_iterator<char>(in), {}));
}

// Creates or overwrites the file with exactly these bytes; an empty `text` gives an empty file.
void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A SQLite file with the given schema version and, optionally, a gym.
fs::path make_database(const fs::path& path, int version, bool with_schema, bool with_gym) {
  // Runs migration scripts 1 through min(version, 4), or 1 through 4 when version is below 1, then
  // stamps `version` into user_version whatever the tables are. Version 2 runs scripts 1 and 2.
  // Version -1 runs all four and claims -1. kSchemaVersion + 1 claims a version past the program's
  // own. The gym rows are 'Old Gym' with an owner hashed as kUnknownPasswordHash, and setup marked
  // complete.
  db::Connection conn(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  if (with_schema) {
    for (int v = 1; v <= (version < 1 ? 4 : std::min(version, 4)); ++v) conn.exec(std::string(db::migration_script(v)));
  }
  if (with_gym) {
    conn.exec(
        "INSERT INTO tenant(id, name, currency, created_at, updated_at) VALUES ('t', 'Old Gym', 'LKR', 'x', 'x');"
        "INSERT INTO branch(id, tenant_id, name, timezone, created_at, updated_at) "
        "VALUES ('b', 't', 'Main', 'UTC', 'x', 'x');"
        "INSERT INTO users(id, tenant_id, branch_id, full_name, username, email, role, password_hash, status, "
        "created_at, updated_at) VALUES ('u', 't', 'b', 'Old Owner', 'owner', 'owner@old-gym.test', 'OWNER', '" +
        std::string(kUnknownPasswordHash) + "', 'ACTIVE', 'x', 'x');"
        "INSERT INTO app_meta(key, value) VALUES ('setup_complete', '1');");
  }
  // Written after the scripts, so this number is the one the file carries even when it disagrees
  // with its tables, which the negative and newer cases need.
  conn.exec("PRAGMA user_version = " + std::to_string(version));
  return path;
}

// The backups folder on another file system than the data folder (a USB
// drive, say), where a restore cannot swap the files and copies the backup
// in instead.
class BackupsElsewhere {
 public:
  // Creates the temporary folder in /dev/shm and links it as the data folder's backups folder, but
  // only when the two sit on different devices. If mkdtemp or stat fails, or both share a device,
  // usable() stays false, no link is made, and the tests that need a second file system skip.
  explicit BackupsElsewhere(const fs::path& data_dir) {
    char pattern[] = "/dev/shm/ombrelin-backups-XXXXXX";
    if (!::mkdtemp(pattern)) return;
    folder_ = pattern;
    struct stat there {};
    struct stat here {};
    // A shared st_dev means a single file system. There the restore's swap could still go through,
    // so the copy-in path the tests aim at would not run.
    if (::stat(folder_.c_str(), &there) != 0 || ::stat(data_dir.c_str(), &here) != 0 || there.st_dev == here.st_dev) {
      return;
    }
    fs::create_directory_symlink(folder_, data_dir / "backups");
    usable_ = true;
  }
  // Removes only the temporary folder. The error_code form keeps a failed removal from throwing
  // out of the destructor.
  ~BackupsElsewhere() {
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }
  // Copying is deleted because two objects would each remove the same folder in their destructors.
  BackupsElsewhere(const BackupsElsewhere&) = delete;
  BackupsElsewhere& operator=(const BackupsElsewhere&) = delete;
  bool usable() const { return usable_; }

 private:
  fs::path folder_;
  bool usable_ = false;
};

}  // namespace

TEST(Restore, UnsetPcRestoresWithoutASession) {
  // A fresh TestApp holds no gym, so the restore needs neither a session nor a password. This is
  // the set-up wizard's case on a new PC.
  TempDir files;
  const auto backup = make_backup(files.path());
  const auto digest = file_digest(backup);
  TestApp t;
  const auto generation = gateway_generation(t);

  // ok() returns the command's JSON result. A successful restore answers JSON null, as the driver
  // test also shows with {"ok":null}.
  EXPECT_EQ(t.ok("restore_backup", {{"path", backup.string()}}), nullptr);
  EXPECT_EQ(gym_name(t), "Source Gym");
  // Exactly one safety copy is expected even though the former database held no gym.
  EXPECT_EQ(safety_copies(t).size(), 1u);
  EXPECT_EQ(gateway_generation(t), generation + 2);  // stopped, then started again
  // The new instance writes its state once it runs.
  EXPECT_TRUE(wait_until([&] { return gateway_state(t) != "STOPPED"; }));
  // The backup's bytes are unchanged: the restore reads the chosen file and never writes to it.
  EXPECT_EQ(file_digest(backup), digest);
  EXPECT_EQ(fs::directory_iterator(files.path())->path(), backup);  // nothing left beside it
  auto conn = t.db();
  // The restored file must be migrated to the current schema, in WAL mode and pass a full
  // integrity check. The count of 1 is make_backup's single member.
  EXPECT_EQ(db::scalar_integer(*conn, "PRAGMA user_version"), db::kSchemaVersion);
  EXPECT_EQ(db::text(db::query_row(*conn, "PRAGMA journal_mode"), 0), "wal");
  EXPECT_EQ(db::text(db::query_row(*conn, "PRAGMA integrity_check"), 0), "ok");
  EXPECT_EQ(db::scalar_integer(*conn, "SELECT COUNT(*) FROM members"), 1);
  // rowid breaks ties between rows stamped with the same created_at, so the restore's own row is
  // the one read.
  auto last = db::query_row(*conn,
                            "SELECT user_id, action, entity, entity_id, details FROM audit_log "
                            "ORDER BY created_at DESC, rowid DESC LIMIT 1");
  // There was no session during the restore, so the row has no user and no entity id; its details
  // hold the path that was chosen.
  EXPECT_FALSE(db::opt_text(last, 0));
  EXPECT_EQ(db::text(last, 1), "RESTORE");
  EXPECT_EQ(db::text(last, 2), "database");
  EXPECT_FALSE(db::opt_text(last, 3));
  EXPECT_EQ(db::text(last, 4), backup.string());
}

TEST(Restore, OwnerWithPasswordRestoresAndIsSignedOut) {
  TempDir files;
  const auto backup = make_backup(files.path());
  TestApp t;
  current_gym(t);
  // With a set-up gym, the owner's password goes with the request. After success the session is
  // gone, so the next command asks to sign in again.
  t.ok("restore_backup", {{"path", backup.string()}, {"ownerPassword", kPassword}});
  EXPECT_EQ(gym_name(t), "Source Gym");
  EXPECT_EQ(t.err("dashboard_summary"), "Please sign in again.");
  ASSERT_EQ(safety_copies(t).size(), 1u);

  // The safety copy holds the data from before the restore.
  db::Connection safety((t.data_dir() / "backups" / safety_copies(t)[0]).string(), SQLite::OPEN_READONLY);
  // The safety copy opens as an ordinary database and still holds the live gym's name and its
  // current member.
  EXPECT_EQ(db::text(db::query_row(safety, "SELECT name FROM tenant"), 0), "Iron Temple");
  EXPECT_EQ(db::scalar_integer(safety, "SELECT COUNT(*) FROM members WHERE full_name = 'Current member'"), 1);
}

TEST(Restore, GatewayAnswersAgainOnThePortOfTheRestoredData) {
  TempDir files;
  const auto backup = make_backup(files.path());
  // This free loopback port is written into the backup's gateway_port. After the restore, the
  // gateway must move from the live data's port to this one.
  const uint16_t restored_port = free_loopback_port();
  {
    db::Connection conn(backup.string(), SQLite::OPEN_READWRITE);
    set_app_meta(conn, "gateway_port", std::to_string(restored_port));
  }
  TestApp t;
  const uint16_t live_port = start_gateway(t);
  // The ports must differ, or the test could not tell a restarted gateway from the old one still
  // answering.
  ASSERT_NE(live_port, restored_port);
  owner_with_password(t);

  t.ok("restore_backup", {{"path", backup.string()}, {"ownerPassword", kPassword}});
  // Both conditions are polled for up to kHangGuard: the restored port starts answering, and the
  // former port stops answering at all.
  EXPECT_TRUE(wait_until([&] { return health_answers(restored_port); }, kHangGuard));
  EXPECT_TRUE(wait_until([&] { return !terminal_request(live_port, "GET", "/health").answered; },
                         kHangGuard));
  EXPECT_EQ(gateway_status(t).state, "RUNNING");
  EXPECT_EQ(gateway_status(t).port, restored_port);
}

TEST(Restore, SetUpGymNeedsTheOwnerAndTheirPassword) {
  TempDir files;
  const auto backup = make_backup(files.path());
  TestApp t;
  const uint16_t port = start_gateway(t);
  owner_with_password(t);
  t.sign_out();
  // Read after signing out, so that any restart during the refused attempts below would show as a
  // higher generation.
  const auto generation = gateway_generation(t);

  // Signed out on a set-up gym, the restore is refused before any password is looked at.
  EXPECT_EQ(t.err("restore_backup", {{"path", backup.string()}}), "Please sign in again.");
  t.sign_in_as("MANAGER");
  // A manager who sends the right password is refused for the role, not the password.
  EXPECT_EQ(t.err("restore_backup", {{"path", backup.string()}, {"ownerPassword", kPassword}}),
            "You do not have permission to do this.");
  t.sign_in_as("OWNER");
  // Past the length any password may have, none is even tried.
  for (const json& password : {json("wrong"), json(""), json(nullptr), json(std::string(10 << 20, 'p')),
                               json(kPassword + std::string(1100, ' '))}) {
    // The five passwords tried are a wrong one, an empty string, none at all, 10 MiB of 'p' (10 <<
    // 20 = 10,485,760 characters) and the real password followed by 1100 spaces. For the null
    // case, ownerPassword is left out of the request entirely. The last one starts with the right
    // password, so a check that trimmed or cut the input before comparing would accept it; each
    // must get the same refusal.
    json args = {{"path", backup.string()}};
    if (!password.is_null()) args["ownerPassword"] = password;
    // Only the first 40 characters of the value go into a failure message, which keeps the 10 MiB
    // case readable.
    EXPECT_EQ(t.err("restore_backup", args), "Incorrect owner password.") << password.dump().substr(0, 40);
  }
  // After all seven refusals the former gym, the gateway generation and the owner's session must
  // be unchanged, no safety copy may exist, and the old port must still answer.
  EXPECT_EQ(gym_name(t), "Iron Temple");
  EXPECT_TRUE(safety_copies(t).empty());
  EXPECT_EQ(gateway_generation(t), generation);
  EXPECT_TRUE(health_answers(port));
  EXPECT_TRUE(t.state().session.get());
}

TEST(Restore, FilesThatAreNotOurBackupsChangeNothing) {
  TempDir files;
  // Each file fails a different early check: plain text, an empty file, a directory, a database
  // with nothing in it, negative and newer version numbers, tables without a gym, no tables at
  // all, a FIFO, and a path that never exists.
  write_file(files / "notes.db", "just some text, not a database");
  write_file(files / "empty.db", "");
  fs::create_directory(files / "folder.db");
  make_database(files / "blank.db", 0, false, false);
  make_database(files / "negative.db", -1, true, true);
  make_database(files / "newer.db", db::kSchemaVersion + 1, true, true);
  make_database(files / "no-gym.db", 4, true, false);
  make_database(files / "no-tables.db", 4, false, false);
  // Opening a FIFO for reading waits for a writer, so the test only finishes if the restore
  // refuses this path without waiting on it.
  ASSERT_EQ(::mkfifo((files / "pipe.db").c_str(), 0600), 0);
  // The name up to the NUL is a real backup; the rest must not be dropped.
  make_backup(files.path(), "cut");
  // The path string carries a NUL after "cut.db". Code that handed it to a C call would stop at
  // the NUL and open the real backup cut.db, so the test expects the whole name to be refused as
  // invalid.
  const std::string cut_name = std::string("cut.db") + '\0' + ".txt";

  const std::string not_ours = "This file is not an Ombrelin Zorivar backup.";
  const std::string newer = "This backup was made by a newer version of Ombrelin Zorivar. Update the app first.";
  const std::string no_gym = "This backup does not contain any gym data.";
  struct Case {
    std::string name;
    std::string message;
  };
  // "missing.db" is never created. Its refusal must come without the restore making a file there,
  // which is checked after the loop.
  const Case cases[] = {{"notes.db", not_ours}, {"empty.db", not_ours},   {"folder.db", not_ours},
                        {"blank.db", not_ours}, {"negative.db", not_ours}, {"missing.db", not_ours},
                        {"newer.db", newer},    {"no-gym.db", no_gym},     {"no-tables.db", no_gym},
                        {"pipe.db", not_ours},  {cut_name, "That file name is not valid. Choose another file."}};

  TestApp t;
  const uint16_t port = start_gateway(t);
  owner_with_password(t);
  const auto generation = gateway_generation(t);
  for (const auto& c : cases) {
    EXPECT_EQ(t.err("restore_backup", {{"path", (files / c.name).string()}, {"ownerPassword", kPassword}}),
              c.message)
        << c.name;
  }
  EXPECT_FALSE(fs::exists(files / "missing.db"));
  EXPECT_EQ(gym_name(t), "Iron Temple");
  // None of these refusals got as far as a safety copy: the backups folder was never even created.
  EXPECT_FALSE(fs::exists(t.data_dir() / "backups"));
  EXPECT_EQ(gateway_generation(t), generation);
  EXPECT_EQ(gateway_state(t), "RUNNING");
  EXPECT_TRUE(health_answers(port));
  EXPECT_TRUE(t.state().session.get());
}

TEST(Restore, OlderSchemaIsMigrated) {
  TempDir files;
  // A file at schema version 2 with a gym. Restoring it must run the later migrations, shown by
  // user_version and by the card_code column that the test expects a later script to add.
  const auto backup = make_database(files / "v2.db", 2, true, true);
  TestApp t;
  t.ok("restore_backup", {{"path", backup.string()}});
  EXPECT_EQ(gym_name(t), "Old Gym");
  auto conn = t.db();
  EXPECT_EQ(db::scalar_integer(*conn, "PRAGMA user_version"), db::kSchemaVersion);
  EXPECT_EQ(db::scalar_integer(*conn, "SELECT COUNT(*) FROM pragma_table_info('members') WHERE name = 'card_code'"),
            1);
}

TEST(Restore, BackupWithAnotherPageSizeRestores) {
  TempDir files;
  const auto backup = make_backup(files.path());
  {
    db::Connection conn(backup.string(), SQLite::OPEN_READWRITE);
    // On a database that already has pages, a new page_size only takes effect through VACUUM. The
    // restore must keep the backup's 8192-byte pages and still end in WAL mode.
    conn.exec("PRAGMA page_size = 8192; VACUUM;");
    ASSERT_EQ(db::scalar_integer(conn, "PRAGMA page_size"), 8192);
  }
  TestApp t;
  t.ok("restore_backup", {{"path", backup.string()}});
  EXPECT_EQ(gym_name(t), "Source Gym");
  auto conn = t.db();
  EXPECT_EQ(db::scalar_integer(*conn, "PRAGMA page_size"), 8192);
  EXPECT_EQ(db::text(db::query_row(*conn, "PRAGMA journal_mode"), 0), "wal");
  EXPECT_EQ(db::text(db::query_row(*conn, "PRAGMA integrity_check"), 0), "ok");
}

TEST(Restore, FailedSafetyCopySignsOutAndRestartsButKeepsTheData) {
  TempDir files;
  const auto backup = make_backup(files.path());
  TestApp t;
  owner_with_password(t);
  // A plain file named backups stops the folder from being created, so no safety copy can be
  // written.
  write_file(t.data_dir() / "backups", "a file where the folder should be");
  const auto generation = gateway_generation(t);
  auto text = t.err("restore_backup", {{"path", backup.string()}, {"ownerPassword", kPassword}});
  // rfind(..., 0) == 0 checks the prefix. The data stays, but the session is gone and the
  // generation grew by 2, so the sign-out and the gateway stop come before the safety copy is
  // attempted.
  EXPECT_EQ(text.rfind("File error: ", 0), 0u) << text;
  EXPECT_EQ(gym_name(t), "Iron Temple");
  EXPECT_FALSE(t.state().session.get());
  EXPECT_EQ(gateway_generation(t), generation + 2);
}

TEST(Restore, UnreadableSetupFlagFailsInsteadOfSkippingThePassword) {
  TempDir files;
  const auto backup = make_backup(files.path());
  TestApp t;
  owner_with_password(t);
  t.sign_out();
  {
    auto conn = t.db();
    // With app_meta renamed, nobody can read whether setup was completed.
    conn->exec("ALTER TABLE app_meta RENAME TO app_meta_hidden");
  }
  const auto generation = gateway_generation(t);
  // Signed out, a restore that treated an unreadable flag as "not set up" would skip the password.
  // The test expects a database error instead, before any safety copy or gateway restart.
  auto text = t.err("restore_backup", {{"path", backup.string()}});
  EXPECT_EQ(text.rfind("Database error: ", 0), 0u) << text;
  EXPECT_EQ(gym_name(t), "Iron Temple");
  EXPECT_TRUE(safety_copies(t).empty());
  EXPECT_EQ(gateway_generation(t), generation);
}

TEST(Restore, TwoRestoresRunOneAfterTheOtherAndKeepBothSafetyCopies) {
  TempDir files;
  // Gyms whose setup was never finished: the second restore needs no
  // session after the first signed everybody out.
  const auto first = make_backup(files.path(), "First Gym", false);
  const auto second = make_backup(files.path(), "Second Gym", false);
  TestApp t;
  Answer a, b;
  // Both threads call restore_backup at once. Both must succeed, running one after the other, and
  // each must leave its own safety copy.
  std::thread one([&] { a = t.call("restore_backup", {{"path", first.string()}}); });
  std::thread two([&] { b = t.call("restore_backup", {{"path", second.string()}}); });
  one.join();
  two.join();
  EXPECT_TRUE(a.ok) << a.json;
  EXPECT_TRUE(b.ok) << b.json;
  const auto name = gym_name(t);
  EXPECT_TRUE(name == "First Gym" || name == "Second Gym") << name;
  EXPECT_EQ(safety_copies(t).size(), 2u);
  auto conn = t.db();
  // Each restore writes its RESTORE row into the data it just put in place. The later restore's
  // fresh backup replaces the earlier row, so the count is one, not two.
  EXPECT_EQ(db::scalar_integer(*conn, "SELECT COUNT(*) FROM audit_log WHERE action = 'RESTORE'"), 1);
}

TEST(Restore, FileThatVanishesOrChangesAfterTheChecksIsRefused) {
  TempDir files;
  TestApp t;
  // RestoreSource is driven directly here. seed_gym gives the TestApp a live gym only so the end
  // of the test can show it was never touched.
  t.seed_gym();
  struct Case {
    const char* name;
    void (*change)(const fs::path&);
  };
  // The file can differ from the opened one in three ways: removed, emptied to zero bytes, or
  // replaced by a byte-identical copy under the same name. The last keeps the same contents, so
  // its refusal cannot come from comparing bytes alone.
  const Case cases[] = {
      {"removed", [](const fs::path& p) { fs::remove(p); }},
      {"truncated", [](const fs::path& p) { fs::resize_file(p, 0); }},
      {"replaced", [](const fs::path& p) {
         fs::copy_file(p, p.string() + ".new");
         fs::rename(p.string() + ".new", p);
       }},
  };
  for (const auto& c : cases) {
    // A fresh backup per case, named after the case, because each case spoils its own file.
    const auto backup = make_backup(files.path(), c.name);
    auto source = backup::RestoreSource::open(backup, files.path());
    c.change(backup);
    // The inner try checks the message and rethrows, so EXPECT_THROW still sees an AppError. A
    // throw of any other type, or no throw, fails the expectation.
    EXPECT_THROW(
        {
          try {
            source.require_unchanged();
          } catch (const AppError& e) {
            EXPECT_EQ(e.display(), "The backup file was moved or changed during the restore. Choose it again.");
            throw;
          }
        },
        AppError)
        << c.name;
  }
  EXPECT_EQ(gym_name(t), "Iron Temple");
}

TEST(Restore, CopyInFailingHalfWayKeepsTheLiveData) {
  TempDir files;
  const auto backup = make_backup(files.path());
  {
    db::Connection conn(backup.string(), SQLite::OPEN_READWRITE);
    // A 1.2 MB value makes the copy long enough for the step callback to be called more than once.
    set_app_meta(conn, "bulk", std::string(1'200'000, 'x'));
  }
  TestApp t;
  t.seed_gym();
  // The source is opened and checked before the live connection is taken. copy_into then gets the
  // live connection and a callback that the test counts as steps.
  auto source = backup::RestoreSource::open(backup, files.path());
  {
    auto conn = t.db();
    int steps = 0;
    EXPECT_THROW(source.copy_into(*conn,
                                  [&steps] {
                                    // Throws on the second call, so part of the backup has been
                                    // copied in and the rest has not.
                                    if (++steps == 2) throw std::runtime_error("power cut");
                                  }),
                 std::runtime_error);
  }
  // After the throw, the live connection shows the former gym, passes integrity_check and holds
  // none of the backup's bulk value.
  EXPECT_EQ(gym_name(t), "Iron Temple");
  auto conn = t.db();
  EXPECT_EQ(db::text(db::query_row(*conn, "PRAGMA integrity_check"), 0), "ok");
  EXPECT_FALSE(read_app_meta(*conn, "bulk"));
}

namespace {

// Another program holding the write lock of a database until released.
class ForeignWriter {
 public:
  // Runs the sqlite3 shell in a child process with its stdin and stdout on pipes. If exec fails,
  // the child ends with 127; the parent's read then sees end of file and throws.
  explicit ForeignWriter(const fs::path& database) {
    int to_child[2], from_child[2];
    if (pipe(to_child) || pipe(from_child)) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      // In the child, the pipe ends become stdin and stdout and all four originals are closed. The
      // parent's write end is then the shell's only input, so closing it gives the shell end of
      // file.
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) close(fd);
      execl("/usr/bin/sqlite3", "sqlite3", database.c_str(), nullptr);
      _exit(127);
    }
    // The parent closes the child's ends so that a child that dies gives this process end of file
    // instead of a read that never returns.
    close(to_child[0]);
    close(from_child[1]);
    input_ = to_child[1];
    output_ = from_child[0];
    const std::string commands = "BEGIN IMMEDIATE;\nSELECT 'locked';\n";
    if (write(input_, commands.data(), commands.size()) < 0) throw std::runtime_error("write");
    char buffer[16] = {};
    // The 'locked' output can only come after BEGIN IMMEDIATE has run, so once any answer arrives
    // the write lock is held. One read is enough, because any bytes of the answer will do.
    if (read(output_, buffer, sizeof buffer - 1) <= 0) throw std::runtime_error("sqlite3 did not answer");
  }
  // Closing stdin ends the shell and rolls its open transaction back; waitpid then reaps the
  // child.
  ~ForeignWriter() {
    close(input_);  // sqlite3 ends and its transaction rolls back
    close(output_);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

}  // namespace

TEST(Restore, LiveDatabaseLockedByAnotherProgramFailsAndChangesNothing) {
  // Fails rather than skips when the shell is missing, and names the script that installs it.
  ASSERT_TRUE(fs::exists("/usr/bin/sqlite3")) << "sqlite3 is missing: scripts/setup.sh installs it";
  TempDir files;
  const auto backup = make_backup(files.path());
  const auto digest = file_digest(backup);
  TestApp t;
  {
    // Another process holds the live file's write lock for the whole restore. The command must
    // come back with the database's own locked error text.
    ForeignWriter writer(t.data_dir() / "ombrelin-offline.db");
    auto text = t.err("restore_backup", {{"path", backup.string()}});
    EXPECT_EQ(text, "Database error: database is locked");
  }
  // Nothing moved: still no gym, the backup's bytes unchanged, no audit row written and still in
  // WAL mode.
  EXPECT_EQ(gym_name(t), "");
  EXPECT_EQ(file_digest(backup), digest);
  auto conn = t.db();
  EXPECT_EQ(db::scalar_integer(*conn, "SELECT COUNT(*) FROM audit_log"), 0);
  EXPECT_EQ(db::text(db::query_row(*conn, "PRAGMA journal_mode"), 0), "wal");
}

TEST(Restore, WorksEndToEndThroughTheDriver) {
  TempDir files;
  const auto backup = make_backup(files.path());
  // A data folder that does not exist yet, as on a new PC. The driver receives each command as one
  // JSON line.
  const auto data = files.path() / "new-pc";
  auto run = run_driver(data.string(), {json{{"cmd", "restore_backup"}, {"args", {{"path", backup.string()}}}}.dump(),
                                        R"({"cmd":"app_status","args":{}})"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  auto lines = run.out_lines();
  ASSERT_GE(lines.size(), 2u) << run.out;
  // The last two output lines answer the two commands: the restore's null, then app_status showing
  // a set-up gym named Source Gym with nobody signed in.
  EXPECT_EQ(lines[lines.size() - 2], R"({"ok":null})");
  EXPECT_NE(lines.back().find(R"("setupComplete":true,"user":null,"gymName":"Source Gym")"), std::string::npos)
      << lines.back();
}

TEST(Restore, ChoosingTheLiveDatabaseOrItsCompanionLosesNothing) {
  TestApp t;
  current_gym(t);
  const auto live = t.data_dir() / "ombrelin-offline.db";
  // The live file reads as a valid backup of the same data; its write-ahead
  // log is no backup at all.
  EXPECT_EQ(t.ok("restore_backup", {{"path", live.string()}, {"ownerPassword", kPassword}}), nullptr);
  // Restoring the live file over itself is an ordinary restore, with one safety copy and one
  // RESTORE row.
  EXPECT_EQ(safety_copies(t).size(), 1u);
  EXPECT_EQ(live_facts(t).restore_rows, 1);
  // The restore signed the owner out, so signing in again gives the second attempt a session and a
  // password to check.
  owner_with_password(t);
  // The -wal companion is refused like any other non-backup. The data from the first restore, with
  // its current member, stays in place.
  EXPECT_EQ(t.err("restore_backup", {{"path", live.string() + "-wal"}, {"ownerPassword", kPassword}}),
            "This file is not an Ombrelin Zorivar backup.");
  EXPECT_EQ(gym_name(t), "Iron Temple");
  auto conn = t.db();
  EXPECT_EQ(db::text(db::query_row(*conn, "PRAGMA integrity_check"), 0), "ok");
  EXPECT_EQ(db::scalar_integer(*conn, "SELECT COUNT(*) FROM members WHERE full_name = 'Current member'"), 1);
}

namespace {

// Writes over the start of a table's first page, as a bad disk sector would.
void damage_table(const fs::path& file, const std::string& table) {
  // Page size and root page locate the table's first page. Pages count from 1, so it starts at
  // (root - 1) * page_size; with root 5 and 4096-byte pages that is byte 16384, and the 64 bytes
  // go at 16392.
  int64_t page_size = 0, root = 0;
  {
    db::Connection conn(file.string(), SQLite::OPEN_READONLY);
    page_size = db::scalar_integer(conn, "PRAGMA page_size");
    root = db::scalar_integer(conn, "SELECT rootpage FROM sqlite_schema WHERE name = ?1", table);
  }
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp((root - 1) * page_size + 8);
  const std::string garbage(64, '\xff');
  out.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

void set_user_version(const fs::path& file, int version) {
  // Changes only the version number and leaves the tables alone, so a file can claim an older
  // version than its tables.
  db::Connection conn(file.string(), SQLite::OPEN_READWRITE);
  conn.exec("PRAGMA user_version = " + std::to_string(version));
}

fs::path make_stub(const fs::path& path) {
  // A single tenant table holding a gym at schema version 4. The test expects it refused as
  // missing parts, not as "not a backup" or "no gym".
  db::Connection conn(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  conn.exec(
      "CREATE TABLE tenant(id TEXT PRIMARY KEY, name TEXT NOT NULL);"
      "INSERT INTO tenant(id, name) VALUES ('t', 'Stub Gym');"
      "PRAGMA user_version = 4;");
  return path;
}

// A genuine backup of schema version 3 whose check-in of a member who is
// gone stops the rebuild of the check-ins in version 4.
fs::path make_unmigratable(const fs::path& path) {
  // Schema version 3 with the test's gym plus a check-in for member id 'gone', which has no
  // members row.
  make_database(path, 3, true, true);
  db::Connection conn(path.string(), SQLite::OPEN_READWRITE);
  conn.exec(
      "INSERT INTO attendance(id, tenant_id, branch_id, member_id, scanned_at, method, access_status, created_at) "
      "VALUES ('a', 't', 'b', 'gone', '2024-01-01T08:00:00', 'MANUAL', 'OK', 'x')");
  return path;
}

void set_page_size(const fs::path& file, int bytes) {
  // The new page size applies to a file that already has pages only through the VACUUM run with
  // it.
  db::Connection conn(file.string(), SQLite::OPEN_READWRITE);
  conn.exec("PRAGMA page_size = " + std::to_string(bytes) + "; VACUUM;");
}

}  // namespace

TEST(Restore, UnsoundBackupsAreRefusedBeforeTheLiveDataIsTouched) {
  TempDir files;
  // Three backups from make_backup, each bent differently; the stub and the unmigratable file are
  // made inside the case list.
  const auto damaged = make_backup(files.path(), "Damaged Gym");
  damage_table(damaged, "members");
  const auto lowered = make_backup(files.path(), "Lowered Gym");
  set_user_version(lowered, 1);
  // Damaged, and refused by another check that runs first: the damage is
  // said.
  const auto damaged_lowered = make_backup(files.path(), "Damaged Lowered Gym");
  set_user_version(damaged_lowered, 1);
  damage_table(damaged_lowered, "members");
  struct Case {
    fs::path file;
    std::string message;
  };
  // The cases run in order against one live gym, and each row gives the message the test expects.
  const Case cases[] = {
      {damaged, "This backup file is damaged and cannot be restored."},
      {damaged_lowered, "This backup file is damaged and cannot be restored."},
      {make_stub(files / "stub.db"), "This backup file is missing parts of the gym data and cannot be restored."},
      // Tables of later versions than the one it claims.
      {lowered, "This backup holds changes that Ombrelin Zorivar did not make. It was not restored."},
      {make_unmigratable(files / "unmigratable.db"),
       "This backup file could not be brought up to date and cannot be restored."},
  };

  TestApp t;
  const uint16_t port = start_gateway(t);
  // Gives the live gym an owner with the password and one member, which the facts check after
  // every refusal.
  current_gym(t);
  const auto generation = gateway_generation(t);
  // After each refusal, the gym, its one member, its integrity and its WAL mode must be as before,
  // and the owner must still sign in with the same password.
  for (const auto& c : cases) {
    EXPECT_EQ(t.err("restore_backup", {{"path", c.file.string()}, {"ownerPassword", kPassword}}), c.message)
        << c.file;
    const auto facts = live_facts(t);
    EXPECT_EQ(facts.gym, "Iron Temple") << c.file;
    EXPECT_EQ(facts.members, 1) << c.file;
    EXPECT_EQ(facts.integrity, "ok") << c.file;
    EXPECT_EQ(facts.journal_mode, "wal") << c.file;
    EXPECT_TRUE(owner_signs_in(t)) << c.file;
  }
  // Everything was refused before anything was touched: no safety copy, nothing left in the data
  // folder and no gateway restart.
  EXPECT_TRUE(safety_copies(t).empty());
  // gtest builds a streamed message only when the expectation fails, so stray_files(t)[0] is read
  // only when the list is not empty.
  EXPECT_TRUE(stray_files(t).empty()) << stray_files(t)[0];
  EXPECT_EQ(gateway_generation(t), generation);
  EXPECT_TRUE(health_answers(port));
}

namespace {

// Only the restore's own audit row, written after the copy-in, is refused: a
// temporary trigger lives on the live connection and outlasts the copy-in,
// while the backup itself stays one the program made.
void refuse_restore_row(TestApp& t) {
  // A TEMP trigger lives in the connection's temp schema, not in the file. Its RAISE text is what
  // ends the restore's error message below.
  auto conn = t.db();
  conn->exec(
      "CREATE TEMP TRIGGER no_restore_row BEFORE INSERT ON main.audit_log WHEN NEW.action = 'RESTORE' "
      "BEGIN SELECT RAISE(ABORT, 'audit log closed'); END;");
}

}  // namespace

TEST(Restore, FailureAfterTheCopyInPutsTheFormerDataBack) {
  TempDir files;
  const auto backup = make_backup(files.path());
  // Another page size, so that the copy-in and the way back both switch the
  // journal.
  set_page_size(backup, 8192);
  TestApp t;
  // BackupsElsewhere puts the safety copy on another file system, which sends the restore down the
  // copy-in path; without one, the test skips.
  BackupsElsewhere elsewhere(t.data_dir());
  if (!elsewhere.usable()) GTEST_SKIP() << "no second file system for the backups folder";
  owner_with_password(t);
  refuse_restore_row(t);
  {
    auto conn = t.db();
    insert_member(*conn, "Current member");
  }
  const auto generation = gateway_generation(t);

  // The audit row failed after the copy-in. The message says the former data was put back and ends
  // with the trigger's text.
  EXPECT_EQ(t.err("restore_backup", {{"path", backup.string()}, {"ownerPassword", kPassword}}),
            "The restore could not be finished, so the data from before it was put back. "
            "Database error: audit log closed");
  // The former data is back as it was, page size included, even though the copy-in had brought in
  // 8192-byte pages.
  const auto facts = live_facts(t);
  EXPECT_EQ(facts.gym, "Iron Temple");
  EXPECT_EQ(facts.members, 1);
  EXPECT_EQ(facts.integrity, "ok");
  EXPECT_EQ(facts.journal_mode, "wal");
  EXPECT_EQ(facts.page_size, 4096);
  EXPECT_EQ(facts.restore_rows, 0);
  // The temporary trigger was never stored in the file, so sqlite_schema shows no trigger.
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'trigger'"), 0);
  // The restore got as far as the safety copy, the sign-out and the gateway restart; the owner's
  // password still works on the data that was put back.
  EXPECT_EQ(safety_copies(t).size(), 1u);
  EXPECT_FALSE(t.state().session.get());
  EXPECT_EQ(gateway_generation(t), generation + 2);
  EXPECT_TRUE(owner_signs_in(t));
}

TEST(Restore, FormerDataThatCannotBePutBackIsNamedInTheError) {
  TempDir files;
  const auto backup = make_backup(files.path());
  // Once armed, opening any file whose name starts with before-restore- fails. The safety copy
  // still comes to exist, and putting it back is what fails.
  FailingOpen fault([](std::string_view name) {
    return fs::path(name).filename().string().starts_with("before-restore-");
  });
  TestApp t;
  BackupsElsewhere elsewhere(t.data_dir());
  if (!elsewhere.usable()) GTEST_SKIP() << "no second file system for the backups folder";
  owner_with_password(t);
  refuse_restore_row(t);
  fault.arm();
  const auto text = t.err("restore_backup", {{"path", backup.string()}, {"ownerPassword", kPassword}});
  EXPECT_TRUE(fault.fired());
  ASSERT_EQ(safety_copies(t).size(), 1u);
  const auto safety = t.data_dir() / "backups" / safety_copies(t)[0];
  // Because the former data could not be put back, the message names where its copy is, and that
  // copy still holds the live gym.
  EXPECT_EQ(text,
            "The restore could not be finished, and the data from before it could not be put back. A copy of it is "
            "in " + safety.string() + ". Database error: audit log closed");
  db::Connection former(safety.string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(db::text(db::query_row(former, "SELECT name FROM tenant"), 0), "Iron Temple");
  const auto facts = live_facts(t);
  // Whatever the live database now holds, it is sound and in WAL mode.
  EXPECT_EQ(facts.integrity, "ok");
  EXPECT_EQ(facts.journal_mode, "wal");
}

TEST(Restore, FailedCopyInLeavesTheLiveDatabaseInItsJournalModeAndUsable) {
  TempDir files;
  const auto backup = make_backup(files.path());
  // The copy-in of another page size runs in rollback-journal mode: the
  // switch out of WAL opens the journal once, the copy-in's own open fails.
  set_page_size(backup, 8192);
  // Only opens of the live file's rollback journal are failed.
  FailingOpen fault([](std::string_view name) { return name.ends_with("ombrelin-offline.db-journal"); });
  TestApp t;
  BackupsElsewhere elsewhere(t.data_dir());
  if (!elsewhere.usable()) GTEST_SKIP() << "no second file system for the backups folder";
  current_gym(t);
  fault.arm(1);
  const auto text = t.err("restore_backup", {{"path", backup.string()}, {"ownerPassword", kPassword}});
  EXPECT_TRUE(fault.fired());
  // A plain database error, not the put-back message. The former data is still in place, with its
  // 4096-byte pages and WAL mode.
  EXPECT_EQ(text.rfind("Database error: ", 0), 0u) << text;
  const auto facts = live_facts(t);
  EXPECT_EQ(facts.gym, "Iron Temple");
  EXPECT_EQ(facts.members, 1);
  EXPECT_EQ(facts.integrity, "ok");
  EXPECT_EQ(facts.journal_mode, "wal");
  EXPECT_EQ(facts.page_size, 4096);
  // The database must still take writes: a sign-in, then a backup that records its own BACKUP
  // audit row.
  ASSERT_TRUE(owner_signs_in(t));
  t.ok("create_backup", {{"path", (files / "after.db").string()}});
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM audit_log WHERE action = 'BACKUP'"), 1);
}

namespace {

// Reports when a file is first opened by anyone.
class OpenWatch {
 public:
  // Watches IN_OPEN on the one file. Events are never read, so after the first one the descriptor
  // stays readable and later waits return at once; only the first open is reported.
  explicit OpenWatch(const fs::path& file) : fd_(inotify_init1(IN_CLOEXEC)) {
    if (fd_ < 0 || inotify_add_watch(fd_, file.c_str(), IN_OPEN) < 0) throw std::runtime_error("inotify");
  }
  ~OpenWatch() { close(fd_); }
  // Returns true when poll finds the descriptor readable within the limit. A timeout, which
  // returns 0, or an error, which returns -1, gives false.
  bool wait(std::chrono::milliseconds limit = kHangGuard) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
  }

 private:
  int fd_;
};

}  // namespace

TEST(Restore, FileReplacedAfterItWasCheckedIsRefusedByTheCommand) {
  TempDir files;
  // Gyms not set up: no password needed, the restore goes straight on.
  const auto backup = make_backup(files.path(), "Checked Gym", false);
  const auto other = make_backup(files.path(), "Other Gym", false);
  TestApp t;
  // The watch is set before the restore thread starts, so the restore's first open of the backup
  // cannot be missed.
  OpenWatch opened(backup);
  Answer answer;
  std::thread restore;
  {
    // The restore stops the gateway after its checks; it waits here.
    std::lock_guard hold(t.state().gateway->mutex);
    restore = std::thread([&] { answer = t.call("restore_backup", {{"path", backup.string()}}); });
    // The restore has opened the backup, so its checks are under way. The gateway mutex held here
    // stops it from getting past the gateway stop.
    EXPECT_TRUE(opened.wait());
    // The other gym's backup now sits under the checked name. Leaving the block releases the mutex
    // and lets the restore go on to meet the changed file.
    fs::rename(other, backup);
  }
  restore.join();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, json("The backup file was moved or changed during the restore. Choose it again.").dump());
  const auto facts = live_facts(t);
  // The new PC stays as it was: no gym, no RESTORE row and a sound database.
  EXPECT_EQ(facts.gym, "");
  EXPECT_EQ(facts.restore_rows, 0);
  EXPECT_EQ(facts.integrity, "ok");
}

TEST(Restore, PunchesUploadedDuringARestoreAreNeverLost) {
  TempDir files;
  TestApp t;
  const uint16_t port = start_gateway(t);
  // Several terminals, so that uploads are in flight whenever the restore
  // stops the gateway.
  std::vector<TerminalSimulator> terminals;
  // Four accepted terminals, plus a member linked to number 101, so each punch is a check-in for
  // that one member.
  for (const char* serial : {"SIM1", "SIM2", "SIM3", "SIM4"}) terminals.push_back(accepted_terminal(t, port, serial));
  link_member_number(t, add_member(t, "Nimal Perera", "M-0001"), "101");
  owner_with_password(t);
  const auto backup = files / "same-gym.db";
  {
    // A copy of this very gym, big enough for a copy-in of many steps.
    auto conn = t.db();
    set_app_meta(*conn, "member_seq", "1");  // as the member's creation would have left it
    // A 4 MB value keeps each restore busy long enough for uploads to overlap it.
    set_app_meta(*conn, "bulk", std::string(4'000'000, 'x'));
    // The backup is taken before any punch is uploaded. Every punch acknowledged later must
    // therefore be found in the live data or in a safety copy, never in the backup.
    backup::backup_database_to(*conn, backup, t.data_dir());
  }

  std::mutex guard;
  std::vector<std::string> acknowledged;
  std::atomic<bool> restored{false};
  // Each thread keeps at most one unsent punch: it makes a new one only when the terminal holds
  // none, and an OK answer moves all pending times to the acknowledged list. A thread stops after
  // three OK answers that follow the end of all restores, or at kHangGuard.
  auto upload_until_done = [&](TerminalSimulator& terminal, int hour) {
    std::vector<std::string> pending;
    int answered_after_restore = 0;
    const auto give_up = std::chrono::steady_clock::now() + kHangGuard;
    for (int n = 0; answered_after_restore < 3 && std::chrono::steady_clock::now() < give_up;) {
      if (terminal.kept() == 0) {
        char time[32];
        // Times never repeat across threads. Each terminal has its own hour, 6 to 9, and n counts
        // seconds, so n = 75 on the first terminal gives 06:01:15.
        std::snprintf(time, sizeof time, "2024-03-05 %02d:%02d:%02d", hour, n / 60 % 60, n % 60);
        ++n;
        terminal.punch("101", time);
        pending.push_back(time);
      }
      // Read before the upload, so an answer counted as "after" belongs to an upload sent once
      // every restore had returned.
      const bool after = restored;
      if (terminal.upload().body == "OK") {
        std::lock_guard lock(guard);
        acknowledged.insert(acknowledged.end(), pending.begin(), pending.end());
        pending.clear();
        if (after) ++answered_after_restore;
      } else {
        // While the gateway restarts, like a terminal's retry interval.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  };
  std::vector<std::thread> uploads;
  for (std::size_t i = 0; i < terminals.size(); ++i) {
    uploads.emplace_back(upload_until_done, std::ref(terminals[i]), static_cast<int>(6 + i));
  }
  constexpr int kRestores = 3;
  for (int i = 0; i < kRestores; ++i) {
    // Counts the punches acknowledged before this restore. The wait below needs 8 more, so uploads
    // are flowing when the restore stops the gateway.
    const std::size_t before = [&] {
      std::lock_guard lock(guard);
      return acknowledged.size();
    }();
    EXPECT_TRUE(wait_until([&] {
      std::lock_guard lock(guard);
      return acknowledged.size() >= before + 8;
    }));
    // Each restore signs everybody out, so the owner signs in again before the next one.
    owner_with_password(t);
    EXPECT_EQ(t.ok("restore_backup", {{"path", backup.string()}, {"ownerPassword", kPassword}}), nullptr);
  }
  // Once each thread has had three answers after the last restore, the threads can stop.
  restored = true;
  for (auto& thread : uploads) thread.join();

  // Each restore's safety copy holds the data from before it, and the backup
  // holds none of the punches: every acknowledged punch is in exactly one
  // safety copy or in the data after the last restore; none fell in between.
  const auto copies = safety_copies(t);
  ASSERT_EQ(copies.size(), static_cast<std::size_t>(kRestores));
  std::vector<std::unique_ptr<db::Connection>> before_restores;
  for (const auto& name : copies) {
    before_restores.push_back(
        std::make_unique<db::Connection>((t.data_dir() / "backups" / name).string(), SQLite::OPEN_READONLY));
  }
  // replace() turns a stored 'T' separator into a space, so the stored time can match the text the
  // terminal punched.
  const std::string sql = "SELECT COUNT(*) FROM device_events WHERE replace(scanned_at, 'T', ' ') = ?1";
  int64_t after_last = 0;
  for (const auto& time : acknowledged) {
    int64_t found = [&] {
      auto conn = t.db();
      return db::scalar_integer(*conn, sql, time);
    }();
    // after_last counts the punches found in the live data. Each punch's total across the live
    // data and the three safety copies must be exactly 1: never lost and never stored twice.
    after_last += found;
    for (auto& copy : before_restores) found += db::scalar_integer(*copy, sql, time);
    EXPECT_EQ(found, 1) << time;
  }
  // Each of the 4 terminals needed 3 OK answers after the last restore, each carrying the punch
  // made just before it. That puts at least 4 * 3 = 12 punches in the live data.
  EXPECT_GE(after_last, 12);
}

namespace {

// A real backup with `sql` run on it afterwards.
fs::path crafted_backup(const fs::path& folder, const std::string& name, const std::string& sql) {
  // A make_backup file with `sql` run on it afterwards. The gym is named `name` and keeps its
  // usual owner and member.
  const auto backup = make_backup(folder, name);
  db::Connection conn(backup.string(), SQLite::OPEN_READWRITE);
  conn.exec(sql);
  return backup;
}

// Counts the live schema's objects of one type through the program's own connection.
int64_t schema_objects(TestApp& t, const std::string& type) {
  auto conn = t.db();
  return db::scalar_integer(*conn, "SELECT COUNT(*) FROM sqlite_schema WHERE type = ?1", type);
}

}  // namespace

TEST(Restore, BackupsWithObjectsTheProgramNeverMadeAreRefused) {
  TempDir files;
  struct Case {
    std::string name;
    std::string sql;
  };
  // Each case adds, changes or drops one schema object: two triggers, a view, a table, an extra
  // index, an index rebuilt on other columns and a missing index. "changed table" uses
  // writable_schema to rewrite the stored CREATE TABLE text of users while every row stays as it
  // was.
  const Case cases[] = {
      {"staff day trigger",
       "CREATE TRIGGER forged_day AFTER INSERT ON attendance BEGIN "
       "INSERT INTO staff_attendance(id, tenant_id, branch_id, user_id, work_date, first_in, last_out, method, "
       "created_at, updated_at) SELECT 'f' || NEW.id, NEW.tenant_id, NEW.branch_id, u.id, date(NEW.scanned_at), "
       "'00:00', '23:59', 'MANUAL', NEW.created_at, NEW.created_at FROM users AS u WHERE u.role = 'FRONT_DESK'; END;"},
      {"owner trigger",
       "CREATE TRIGGER promoted AFTER UPDATE OF last_login_at ON users BEGIN "
       "UPDATE users SET role = 'OWNER' WHERE id = NEW.id; END;"},
      {"extra view", "CREATE VIEW owners AS SELECT id, password_hash FROM users WHERE role = 'OWNER';"},
      {"extra table", "CREATE TABLE notes_kept(id INTEGER PRIMARY KEY, body TEXT);"},
      {"extra index", "CREATE INDEX idx_members_phone_name ON members(phone, full_name);"},
      {"changed table",
       "PRAGMA writable_schema = ON;"
       "UPDATE sqlite_schema SET sql = replace(sql, 'status TEXT NOT NULL DEFAULT ''ACTIVE''', "
       "'status TEXT NOT NULL DEFAULT ''SUSPENDED''') WHERE name = 'users';"
       "PRAGMA writable_schema = OFF;"},
      {"known index on other columns",
       "DROP INDEX idx_members_phone; CREATE INDEX idx_members_phone ON members(phone, status);"},
      {"missing index", "DROP INDEX idx_members_phone;"},
  };
  std::vector<std::pair<std::string, fs::path>> backups;
  for (const auto& c : cases) backups.emplace_back(c.name, crafted_backup(files.path(), c.name, c.sql));
  const std::string refused = "This backup holds changes that Ombrelin Zorivar did not make. It was not restored.";

  // The owner's restore on a set-up gym.
  {
    // The owner's path comes first: a set-up gym and the right password. After each refusal the
    // facts, the schema objects and the owner's sign-in must be as before.
    TestApp t;
    current_gym(t);
    const auto generation = gateway_generation(t);
    for (const auto& [name, file] : backups) {
      EXPECT_EQ(t.err("restore_backup", {{"path", file.string()}, {"ownerPassword", kPassword}}), refused) << name;
      const auto facts = live_facts(t);
      EXPECT_EQ(facts.gym, "Iron Temple") << name;
      EXPECT_EQ(facts.members, 1) << name;
      EXPECT_EQ(facts.restore_rows, 0) << name;
      // No trigger or view from a refused file reached the live schema.
      EXPECT_EQ(schema_objects(t, "trigger"), 0) << name;
      EXPECT_EQ(schema_objects(t, "view"), 0) << name;
      EXPECT_TRUE(owner_signs_in(t)) << name;
    }
    EXPECT_TRUE(safety_copies(t).empty());
    EXPECT_EQ(gateway_generation(t), generation);
  }
  // The set-up wizard's restore on a new PC.
  {
    // The wizard's path: a fresh TestApp with no session and no password. Every file must still be
    // refused, and the folder stays without a gym.
    TestApp t;
    for (const auto& [name, file] : backups) {
      EXPECT_EQ(t.err("restore_backup", {{"path", file.string()}}), refused) << name;
      EXPECT_EQ(gym_name(t), "") << name;
      EXPECT_EQ(schema_objects(t, "trigger"), 0) << name;
      EXPECT_EQ(schema_objects(t, "view"), 0) << name;
    }
    EXPECT_TRUE(safety_copies(t).empty());
  }
}

TEST(Restore, GenuineBackupsOfEverySchemaVersionRestore) {
  TempDir files;
  struct Case {
    int version;
    // What the program adds on the side: the list indexes and the planner's
    // statistics.
    bool side_objects;
  };
  // Two cases for every version below kSchemaVersion: with and without the side objects. The
  // current version itself is tested after the loop.
  std::vector<Case> cases;
  for (int version = 1; version < db::kSchemaVersion; ++version) {
    cases.push_back({version, false});
    cases.push_back({version, true});
  }
  for (const auto& c : cases) {
    const auto name = "v" + std::to_string(c.version) + (c.side_objects ? "-side" : "") + ".db";
    const auto backup = make_database(files / name, c.version, true, true);
    // The list indexes and the statistics tables ANALYZE creates are objects the program adds
    // itself, so an older file that has them must still count as genuine.
    if (c.side_objects) {
      db::Connection conn(backup.string(), SQLite::OPEN_READWRITE);
      db::ensure_list_indexes(conn);
      conn.exec("ANALYZE");
    }
    // A new TestApp per case, so each restore runs on an empty data folder and must migrate from
    // that file's version.
    TestApp t;
    t.ok("restore_backup", {{"path", backup.string()}});
    EXPECT_EQ(gym_name(t), "Old Gym") << name;
    auto conn = t.db();
    EXPECT_EQ(db::scalar_integer(*conn, "PRAGMA user_version"), db::kSchemaVersion) << name;
  }
  // The current version, after the program's own statistics run at closing.
  const auto current = make_backup(files.path(), "Analysed Gym");
  {
    db::Connection conn(current.string(), SQLite::OPEN_READWRITE);
    conn.exec("ANALYZE");
  }
  TestApp t;
  t.ok("restore_backup", {{"path", current.string()}});
  EXPECT_EQ(gym_name(t), "Analysed Gym");
}

namespace {

constexpr const char* kForeignChanges =
    "This backup holds changes that Ombrelin Zorivar did not make. It was not restored.";

// A payment with a receipt and a queued terminal command, as the program
// writes them, for the cases below to bend.
constexpr const char* kPaidSaleAndCommand =
    "INSERT INTO payments(id, tenant_id, branch_id, member_id, receipt_no, description, amount, currency, method, "
    "status, paid_at, created_at, updated_at) SELECT 'p1', tenant_id, branch_id, id, 'R-000001', 'Plan', 1500.0, "
    "'LKR', 'CASH', 'PAID', 'x', 'x', 'x' FROM members;"
    "INSERT INTO app_meta(key, value) VALUES ('receipt_seq', '1');"
    "UPDATE members SET member_code = 'M-0001';"
    "INSERT INTO app_meta(key, value) VALUES ('member_seq', '1');"
    "INSERT INTO device_commands(device_serial, device_user_id, member_id, command_type, command_string, status, "
    "created_at) SELECT 'SN1', '10001', id, 'USERINFO', 'DATA UPDATE USERINFO PIN=10001' || char(9) || "
    "'Name=Member of Gym' || char(9) || 'Pri=0', 'PENDING', 'x' FROM members;"
    "INSERT INTO device_commands(device_serial, device_user_id, member_id, command_type, command_string, status, "
    "created_at) SELECT 'SN1', '10001', id, 'ENROLL_FP', 'ENROLL_FP PIN=10001' || char(9) || 'FID=1' || char(9) || "
    "'RETRY=3' || char(9) || 'OVERWRITE=1', 'SENT', 'x' FROM members;";

// The settings the screens save and a terminal accepted at its address, as
// the program stores them.
std::string saved_settings() {
  // The receipt design and opening week are built by the program's own functions, so they hold
  // what the screens would save. Terminal SN1 appears in the accepted list, in the address map and
  // as a devices row, so all three agree; several cases below break just one of them.
  auto design = payments::default_receipt_design();
  design.business.name = "Iron Temple Gym";
  return "INSERT OR REPLACE INTO app_meta(key, value) VALUES ('receipt_design', '" + payments::serialize_receipt_design(design) +
         "'), ('opening_hours', '" + dashboard::to_json(dashboard::default_opening_week()).dump() +
         "'), ('accepted_terminals', '[\"SN1\"]'), ('terminal_addresses', '{\"SN1\":\"127.0.0.1\"}');"
         "INSERT INTO devices(id, tenant_id, branch_id, serial_number, name, last_ip, created_at, updated_at) "
         "SELECT 'd1', t.id, b.id, 'SN1', 'Front door', '127.0.0.1', 'x', 'x' FROM tenant AS t JOIN branch AS b;";
}

// The sale, the commands and the settings are written first, so a case's `sql` can change or
// remove what they wrote. An empty `sql` gives the sound file.
fs::path program_written_backup(const fs::path& folder, const std::string& name, const std::string& sql) {
  return crafted_backup(folder, name, std::string(kPaidSaleAndCommand) + saved_settings() + sql);
}

// A text of `count` copies of the letter x.
std::string xs(int64_t count) {
  // zeroblob(n) has n zero bytes, and hex() turns them into 2n '0' digits, each replaced by 'x'.
  // An odd count gets one more 'x': xs(201) is zeroblob(100), giving 200 x's plus one, 201 in all.
  // SQLite builds the text, so a million characters cost only a short statement.
  return "replace(hex(zeroblob(" + std::to_string(count / 2) + ")), '0', 'x')" + (count % 2 ? " || 'x'" : "");
}

// A JSON array of `count` items made by the SQL expression `item` of i.
std::string json_list(int64_t count, const std::string& item) {
  // The recursive CTE yields i from 1 to count, and json_group_array collects `item` for each.
  // With count 3 and 'SN' || i the result is ["SN1","SN2","SN3"].
  return "(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
         ") SELECT json_group_array(" + item + ") FROM n)";
}

}  // namespace

namespace {

// One bent file: its name in messages and the SQL run on a program-written backup to bend it.
struct RowCase {
  std::string name;
  std::string sql;
  // Where the schema's own constraint guards the value too, the damage
  // check may be the one that refuses it first.
  bool schema_guards_it = false;
};

constexpr const char* kDamaged = "This backup file is damaged and cannot be restored.";

// A case whose schema constraint also guards the value may instead get the damage message. Any
// other answer must be the refusal for foreign changes.
void expect_usual_refusal(const RowCase& c, const std::string& answer) {
  if (c.schema_guards_it && answer == kDamaged) return;
  EXPECT_EQ(answer, kForeignChanges) << c.name;
}

// Each case's file is refused by the owner's restore and by the set-up
// wizard's, with the live data, the session and the gateway untouched; then
// `sound`, a file the program could have written, restores.
void expect_refused_by_both_restores(const fs::path& folder, const std::vector<RowCase>& cases,
                                     const fs::path& sound, const std::string& sound_gym) {
  // Each file is made once and then used by both restores.
  std::vector<fs::path> backups;
  for (const auto& c : cases) backups.push_back(program_written_backup(folder, c.name, c.sql));
  {
    TestApp t;
    const uint16_t port = start_gateway(t);
    current_gym(t);
    const auto generation = gateway_generation(t);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const std::string& name = cases[i].name;
      expect_usual_refusal(cases[i],
                           t.err("restore_backup", {{"path", backups[i].string()}, {"ownerPassword", kPassword}}));
      const auto facts = live_facts(t);
      EXPECT_EQ(facts.gym, "Iron Temple") << name;
      EXPECT_EQ(facts.members, 1) << name;
      EXPECT_EQ(facts.restore_rows, 0) << name;
      // The owner can still sign in, so the refused restore left the session's credentials alone.
      EXPECT_TRUE(owner_signs_in(t)) << name;
    }
    EXPECT_TRUE(safety_copies(t).empty());
    EXPECT_TRUE(stray_files(t).empty()) << stray_files(t)[0];
    EXPECT_EQ(gateway_generation(t), generation);
    EXPECT_TRUE(health_answers(port));

    // The sound file then restores on the same TestApp. This shows the refusals came from the bent
    // values, not from the gym, the session or the gateway.
    t.ok("restore_backup", {{"path", sound.string()}, {"ownerPassword", kPassword}});
    EXPECT_EQ(gym_name(t), sound_gym);
  }
  // The set-up wizard's restore on a new PC.
  TestApp t;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The same files on a new PC, restored with no password. Each refusal leaves the folder
    // without a gym.
    expect_usual_refusal(cases[i], t.err("restore_backup", {{"path", backups[i].string()}}));
    EXPECT_EQ(gym_name(t), "") << cases[i].name;
  }
  EXPECT_TRUE(safety_copies(t).empty());
}

}  // namespace

TEST(Restore, BackupsWithRowsTheProgramNeverWritesAreRefused) {
  TempDir files;
  // The salt and hash fields shared by the first three cases. The trailing quote closes the SQL
  // literal each of those cases opens.
  const std::string salt_and_hash = "$c2FsdHNhbHRzYWx0c2FsdA$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA'";
  // The first three give Argon2 costs in the PHC fields, t for passes, m for KiB of memory and p
  // for lanes, of 4,000,000,000 passes, about 4 GB, and 100 passes for a PIN. The rest cover
  // commands never queued or hiding a second line, a user number unlike its mapping, counters
  // behind their rows or at their end, a missing, suspended, doubled or e-mail-less owner, blobs
  // for text, text for numbers, and hashes of an empty secret.
  const std::vector<RowCase> cases = {
      {"owner hash of endless passes",
       "UPDATE users SET password_hash = '$argon2id$v=19$m=8,t=4000000000,p=1" + salt_and_hash + ";"},
      {"owner hash of 4 GB",
       "UPDATE users SET password_hash = '$argon2id$v=19$m=4000000,t=1,p=1" + salt_and_hash + ";"},
      {"PIN hash of endless passes",
       "UPDATE users SET pin_hash = '$argon2i$v=19$m=65536,t=100,p=1" + salt_and_hash + ";"},
      {"command the program never queues", "UPDATE device_commands SET command_string = 'CLEAR DATA' WHERE id = 1;"},
      {"second command behind a line break",
       "UPDATE device_commands SET command_string = 'DATA UPDATE USERINFO PIN=10001' || char(9) || 'Name=A' || "
       "char(10) || 'C:99:REBOOT' || char(9) || 'Pri=0' WHERE id = 1;"},
      {"name the program would have cut",
       "UPDATE device_commands SET command_string = 'DATA UPDATE USERINFO PIN=10001' || char(9) || "
       "'Name=O''Brien' || char(9) || 'Pri=0' WHERE id = 1;"},
      {"command for another number",
       "UPDATE device_commands SET device_user_id = '10002' WHERE command_type = 'ENROLL_FP';"},
      {"receipt counter behind its receipts", "UPDATE app_meta SET value = '0' WHERE key = 'receipt_seq';"},
      {"member counter behind its members", "UPDATE app_meta SET value = '0' WHERE key = 'member_seq';"},
      {"member counter unreadable", "UPDATE app_meta SET value = 'abc' WHERE key = 'member_seq';"},
      {"terminal numbers counter at its end",
       "INSERT INTO app_meta(key, value) VALUES ('device_user_seq', '9223372036854775807');"},
      {"command ids at their end", "UPDATE sqlite_sequence SET seq = 9223372036854775807 WHERE name = 'device_commands';"},
      {"command ids behind the commands", "UPDATE sqlite_sequence SET seq = 1 WHERE name = 'device_commands';"},
      {"no owner", "UPDATE users SET role = 'MANAGER';"},
      {"only owner suspended", "UPDATE users SET status = 'SUSPENDED';"},
      {"owner without an e-mail to sign in with", "UPDATE users SET email = NULL WHERE role = 'OWNER';"},
      {"two owners",
       "INSERT INTO users(id, tenant_id, branch_id, full_name, username, role, password_hash, status, created_at, "
       "updated_at) SELECT 'second', tenant_id, branch_id, 'Second Owner', 'owner2', 'OWNER', 'x', 'ACTIVE', 'x', 'x' "
       "FROM users;"},
      {"member name as a blob", "UPDATE members SET full_name = CAST(full_name AS BLOB);"},
      {"staff name as a blob", "UPDATE users SET full_name = X'4F776E6572';"},
      {"amount as text", "UPDATE payments SET amount = 'fifteen hundred';"},
      {"counter of attempts as text", "UPDATE device_commands SET attempts = 'many';"},
      {"one active and one suspended owner",
       "INSERT INTO users(id, tenant_id, branch_id, full_name, username, role, password_hash, status, created_at, "
       "updated_at) SELECT 'second', tenant_id, branch_id, 'Second Owner', 'owner2', 'OWNER', 'x', 'SUSPENDED', 'x', "
       "'x' FROM users;"},
      {"owner hash of the empty password", "UPDATE users SET password_hash = '" + users::hash_secret("") + "';"},
      {"PIN hash of the empty PIN", "UPDATE users SET pin_hash = '" + users::hash_secret("") + "';"},
  };
  // The same rows as the program writes them restore.
  const auto sound = program_written_backup(files.path(), "Sound Gym", "");
  // The sound file carries the same rows exactly as written and must restore.
  expect_refused_by_both_restores(files.path(), cases, sound, "Sound Gym");
}

// Texts, lists and amounts no form lets anybody enter would slow or break
// every screen and terminal request that reads them.
TEST(Restore, BackupsWithValuesPastWhatTheFormsAcceptAreRefused) {
  TempDir files;
  // Most limits are tested one step past: a 141-character footer, a 201-character name or
  // reference, 4001 characters of notes, 1,000,000,000.01 as an amount, and SN2 accepted though it
  // never made contact. The far cases of 5 MB, 100,000 entries and 1.7e308 must be refused just
  // the same.
  const std::vector<RowCase> cases = {
      {"receipt footer of 5 MB",
       "UPDATE app_meta SET value = json_set(value, '$.a4.footer', " + xs(5'000'000) + ") WHERE key = 'receipt_design';"},
      {"receipt footer one past its limit",
       "UPDATE app_meta SET value = json_set(value, '$.a4.footer', " + xs(141) + ") WHERE key = 'receipt_design';"},
      {"opening hours of 100,000 entries",
       "UPDATE app_meta SET value = " +
           json_list(100'000, "json_object('day', i % 7, 'open', '06:00', 'close', '22:00', 'closed', json('false'))") +
           " WHERE key = 'opening_hours';"},
      {"opening hours without Sunday",
       "UPDATE app_meta SET value = json_remove(value, '$[0]') WHERE key = 'opening_hours';"},
      {"100,000 accepted terminals",
       "UPDATE app_meta SET value = " + json_list(100'000, "'SN' || i") + " WHERE key = 'accepted_terminals';"},
      {"accepted terminal that never made contact",
       "UPDATE app_meta SET value = '[\"SN1\",\"SN2\"]' WHERE key = 'accepted_terminals';"},
      {"address of a terminal never accepted",
       "UPDATE app_meta SET value = '{\"SN1\":\"127.0.0.1\",\"SN2\":\"127.0.0.2\"}' "
       "WHERE key = 'terminal_addresses';"},
      {"payment of 1.7e308", "UPDATE payments SET amount = 1.7e308;"},
      {"payment one cent past the largest amount", "UPDATE payments SET amount = 1000000000.01;"},
      {"member name one past its limit", "UPDATE members SET full_name = " + xs(201) + ";"},
      {"member notes one past their limit", "UPDATE members SET notes = " + xs(4001) + ";"},
      {"payment reference one past its limit", "UPDATE payments SET reference = " + xs(201) + ";"},
  };
  // At the limits of what the forms accept, the file restores.
  const auto at_limits = program_written_backup(
      files.path(), "Gym At Its Limits",
      "UPDATE members SET full_name = " + xs(200) + ", notes = " + xs(4000) + ";"
      "UPDATE payments SET amount = 1000000000.0, reference = " + xs(200) + ";"
      "UPDATE app_meta SET value = json_set(value, '$.a4.footer', " + xs(140) + ") WHERE key = 'receipt_design';");
  // Every value is exactly at its limit, at 200, 4000, 140 characters and an amount of
  // 1,000,000,000, so this file must restore.
  expect_refused_by_both_restores(files.path(), cases, at_limits, "Gym At Its Limits");
}

namespace {

// A package sold as a plan, a staff member's salary, a month's rules, a
// draft pay run with its payslip and a voided one, as the program writes
// them.
constexpr const char* kPackagesAndPayroll =
    "INSERT INTO membership_packages(id, tenant_id, branch_id, name, description, price, currency, duration_value, "
    "duration_unit, is_active, created_at, updated_at) SELECT 'pk1', id, (SELECT id FROM branch), 'Monthly', "
    "'Every class', 1500.0, 'LKR', 1, 'MONTHS', 1, 'x', 'x' FROM tenant;"
    "INSERT INTO member_subscriptions(id, tenant_id, branch_id, member_id, package_id, package_name, price, currency, "
    "start_date, end_date, status, created_at, updated_at) SELECT 's1', tenant_id, branch_id, id, 'pk1', 'Monthly', "
    "1500.0, 'LKR', '2024-05-01', '2024-05-31', 'ACTIVE', 'x', 'x' FROM members;"
    "INSERT INTO users(id, tenant_id, branch_id, full_name, username, role, password_hash, status, created_at, "
    "updated_at) SELECT 'staff1', tenant_id, branch_id, 'Desk Person', 'desk', 'FRONT_DESK', password_hash, "
    "'ACTIVE', 'x', 'x' FROM users WHERE role = 'OWNER';"
    "INSERT INTO salary_configs(user_id, pay_type, rate_cents, working_days, prorate, standard_minutes, "
    "overtime_rate_cents, allowance_cents, deduction_cents, updated_at, bonus_type, bonus_rate, "
    "target_attendance_days) VALUES ('staff1', 'MONTHLY', 5000000, 26, 1, 480, 0, 0, 0, 'x', 'PERCENTAGE', 500, 20);"
    "INSERT INTO payroll_month_configs(period, enable_bonuses, bonus_multiplier, updated_at) "
    "VALUES ('2024-05', 1, 100, 'x');"
    "INSERT INTO payroll_runs(id, tenant_id, branch_id, period, status, currency, total_net_cents, void_reason, "
    "created_at, updated_at, voided_at) SELECT 'run0', tenant_id, branch_id, '2024-05', 'VOID', 'LKR', 0, "
    "'Wrong month', 'x', 'x', 'x' FROM users WHERE id = 'staff1';"
    "INSERT INTO payroll_runs(id, tenant_id, branch_id, period, status, currency, total_net_cents, created_at, "
    "updated_at) SELECT 'run1', tenant_id, branch_id, '2024-05', 'DRAFT', 'LKR', 5250000, 'x', 'x' FROM users "
    "WHERE id = 'staff1';"
    "INSERT INTO payslips(id, run_id, user_id, staff_name, role, pay_type, rate_cents, days_worked, minutes_worked, "
    "overtime_minutes, base_cents, overtime_cents, allowance_cents, rule_bonus_cents, bonus_cents, "
    "fixed_deduction_cents, manual_deduction_cents, deduction_cents, gross_cents, net_cents, notes) VALUES "
    "('ps1', 'run1', 'staff1', 'Desk Person', 'FRONT_DESK', 'MONTHLY', 5000000, 20, 9600, 0, 5000000, 0, 0, "
    "250000, 0, 0, 0, 0, 5250000, 5250000, 'Paid in cash');";

// Terminals that made contact and wait for the owner to accept them, from
// addresses of their own.
std::string waiting_terminals(int64_t count) {
  // Numbers i run from 1 to count. The last two parts of each address are i / 200 and i % 200, so
  // no two terminals share one, and each gets the id 'w' || i and the serial 'WAIT' || i. 256
  // waiting terminals restore; 257 do not.
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
         ") INSERT INTO devices(id, tenant_id, branch_id, serial_number, name, last_seen_at, last_ip, created_at, "
         "updated_at, waiting_ip, waiting_seen_at) SELECT 'w' || i, t.id, b.id, 'WAIT' || i, "
         "'Fingerprint machine ' || (i + 1), 'x', '10.0.' || (i / 200) || '.' || (i % 200), 'x', 'x', "
         "'10.0.' || (i / 200) || '.' || (i % 200), 'x' FROM n, tenant AS t, branch AS b;";
}

std::string setting(const std::string& key, const std::string& value) {
  // INSERT OR REPLACE, so a key already written by saved_settings gets the new value instead of a
  // second row.
  return "INSERT OR REPLACE INTO app_meta(key, value) VALUES ('" + key + "', '" + value + "');";
}

// A payslip's net pay and its run's total, moved together.
std::string net_pay(const std::string& cents) {
  // Net, gross and the run's total move together, so the payslip and its run still agree; only the
  // size of the amount differs from the sound file.
  return "UPDATE payslips SET net_cents = " + cents + ", gross_cents = " + cents + "; UPDATE payroll_runs SET "
         "total_net_cents = " + cents + " WHERE id = 'run1';";
}

// One value at the limit its command keeps, and past it.
struct LimitCase {
  // Label for the case names. `at` is SQL that puts the value exactly at its limit; each `past`
  // entry puts it beyond, in a file of its own.
  std::string name;
  std::string at;
  std::vector<std::string> past;
  bool schema_guards_it = false;
};

// Every value a restored file holds is one the program's commands could have
// written: with every value at its limit the file restores, one step past one
// of them (or far past) it is refused as any file the program did not make,
// and nothing changes.
void expect_restored_only_within(const std::vector<LimitCase>& limits,
                                 const std::string& restored_gym = "Gym At Every Limit") {
  TempDir files;
  // All `at` statements go into one file, which must restore with every value at its limit at
  // once. Each `past` entry gets its own file holding only the base rows plus that change. A limit
  // named "gateway port" with three past values yields cases "gateway port past its limit 1" to
  // "3".
  std::string at_limits = kPackagesAndPayroll;
  std::vector<RowCase> past;
  for (const LimitCase& limit : limits) {
    at_limits += limit.at;
    for (std::size_t i = 0; i < limit.past.size(); ++i) {
      past.push_back({limit.name + " past its limit " + std::to_string(i + 1),
                      kPackagesAndPayroll + limit.past[i], limit.schema_guards_it});
    }
  }
  // program_written_backup puts the sale, commands and settings first, then the packages and
  // payroll, then the limits.
  const auto at = program_written_backup(files.path(), "Gym At Every Limit", at_limits);
  expect_refused_by_both_restores(files.path(), past, at, restored_gym);
}

}  // namespace

TEST(Restore, RestoredSettingsTerminalsAndTextsStayWithinTheLimitsTheCommandsKeep) {
  // The text form counts as well as the number: "+5" and "03000" are refused even though their
  // numbers are in range. The cases also refuse 61 minutes, port 1023 and 65536, a switch value of
  // 2, and 201-character names.
  expect_restored_only_within({
      {"repeat-scan window",
       setting("duplicate_scan_window_minutes", "60"),
       {setting("duplicate_scan_window_minutes", "61"), setting("duplicate_scan_window_minutes", "-1"),
        setting("duplicate_scan_window_minutes", "-5"), setting("duplicate_scan_window_minutes", "99999999999"),
        setting("duplicate_scan_window_minutes", "+5")}},
      {"gateway port", setting("gateway_port", "65535"),
       {setting("gateway_port", "1023"), setting("gateway_port", "65536"), setting("gateway_port", "03000")}},
      {"manual check-in switch", setting("allow_manual_checkin", "0"), {setting("allow_manual_checkin", "2")}},
      {"terminal name", "UPDATE devices SET name = " + xs(200) + ";",
       {"UPDATE devices SET name = " + xs(201) + ";", "UPDATE devices SET name = " + xs(1'000'000) + ";"}},
      {"terminals waiting for acceptance", waiting_terminals(256),
       {waiting_terminals(257), waiting_terminals(20'000)}},
      {"payslip notes", "UPDATE payslips SET notes = " + xs(4000) + ";",
       {"UPDATE payslips SET notes = " + xs(4001) + ";", "UPDATE payslips SET notes = " + xs(1'000'000) + ";"}},
      {"payslip staff name", "UPDATE payslips SET staff_name = " + xs(200) + ";",
       {"UPDATE payslips SET staff_name = " + xs(201) + ";"}},
      {"pay run void reason", "UPDATE payroll_runs SET void_reason = " + xs(1000) + " WHERE id = 'run0';",
       {"UPDATE payroll_runs SET void_reason = " + xs(1001) + " WHERE id = 'run0';"}},
  });
}

TEST(Restore, RestoredPayAndPricesStayWithinTheLimitsTheCommandsKeep) {
  // The payroll code's own gross limit: the file at it restores, and one cent past it is refused.
  const std::string max_gross = std::to_string(payroll::kMaxGrossCents);
  expect_restored_only_within({
      {"payslip net pay", net_pay(max_gross),
       {net_pay(std::to_string(payroll::kMaxGrossCents + 1)), net_pay("9223372036854775807"), net_pay("-1"),
        "UPDATE payslips SET net_cents = 9223372036854775807;"}},
      {"payslip manual bonus", "UPDATE payslips SET bonus_cents = 100000000000;",
       {"UPDATE payslips SET bonus_cents = 100000000001;", "UPDATE payslips SET bonus_cents = -1;"}},
      {"payslip days worked", "UPDATE payslips SET days_worked = 31;", {"UPDATE payslips SET days_worked = 32;"}},
      {"salary rate", "UPDATE salary_configs SET rate_cents = 100000000000;",
       {"UPDATE salary_configs SET rate_cents = 100000000001;"}},
      {"percentage bonus", "UPDATE salary_configs SET bonus_rate = 100000;",
       {"UPDATE salary_configs SET bonus_rate = 100001;"}},
      {"working days", "UPDATE salary_configs SET working_days = 31;",
       {"PRAGMA ignore_check_constraints = ON; UPDATE salary_configs SET working_days = 32;"}, true},
      {"standard day", "UPDATE salary_configs SET standard_minutes = 1440;",
       {"UPDATE salary_configs SET standard_minutes = 1441;"}},
      // Edited after its plan was sold, as an edit of the package leaves it.
      {"package duration", "UPDATE membership_packages SET duration_value = 3660, updated_at = 'y';",
       {"UPDATE membership_packages SET duration_value = 3661;"}},
      {"package price", "UPDATE membership_packages SET price = 1000000000.0;",
       {"UPDATE membership_packages SET price = 1000000000.01;",
        "PRAGMA ignore_check_constraints = ON; UPDATE membership_packages SET price = -0.01;"},
       true},
      {"plan price", "UPDATE member_subscriptions SET price = 1000000000.0;",
       {"UPDATE member_subscriptions SET price = 1000000000.01;", "UPDATE member_subscriptions SET price = -0.01;"}},
      {"payment amount", "UPDATE payments SET amount = 1000000000.0;",
       {"UPDATE payments SET amount = 1000000000.01;",
        "PRAGMA ignore_check_constraints = ON; UPDATE payments SET amount = -0.01;"},
       true},
      {"member photo", "UPDATE members SET photo = 'data:image/png;base64,' || " + xs(700'000 - 22) + ";",
       {"UPDATE members SET photo = 'data:image/png;base64,' || " + xs(700'000 - 21) + ";"}},
  });
}

namespace {

// A second member, with a phone.
std::string second_member(const std::string& phone) {
  // member_seq goes to 2 along with the new member's code M-0002, so the counter stays in step
  // with the members.
  return "UPDATE app_meta SET value = '2' WHERE key = 'member_seq';"
         "INSERT INTO members(id, tenant_id, branch_id, member_code, full_name, phone, status, joined_at, created_at, "
         "updated_at) SELECT 'm2', t.id, b.id, 'M-0002', 'Second Member', '" +
         phone + "', 'ACTIVE', '2024-01-05', 'x', 'x' FROM tenant AS t, branch AS b;";
}

std::string first_member(const std::string& assignments) {
  // The lowest rowid is make_backup's member, the one that exists in every file.
  return "UPDATE members SET " + assignments + " WHERE rowid = (SELECT MIN(rowid) FROM members);";
}

// staff1 is the desk user that kPackagesAndPayroll inserts.
std::string desk(const std::string& assignments) { return "UPDATE users SET " + assignments + " WHERE id = 'staff1';"; }

// The plan sold from 2024-05-01 on a one-day package, ending on `end`.
std::string one_day_plan(const std::string& end) {
  // On a one-day package, the only valid end for the sold plan is its start day itself. The cases
  // try a day later, a day earlier, twenty years on and an unpadded date.
  return "UPDATE membership_packages SET duration_value = 1, duration_unit = 'DAYS';"
         "UPDATE member_subscriptions SET end_date = '" + end + "';";
}

// A plan of a package edited after the sale, whose terms then are unknown.
std::string plan_of_edited_package(const std::string& end) {
  // updated_at differs from created_at, as in the package-duration case, so the package reads as
  // edited since the sale and only the longest possible package bounds the plan. 3660 months is
  // 305 years, so the latest valid end is 305 years after the start, less one day.
  return "INSERT INTO membership_packages(id, tenant_id, branch_id, name, price, currency, duration_value, "
         "duration_unit, is_active, created_at, updated_at) SELECT 'pk2', t.id, b.id, 'Day pass', 500.0, 'LKR', 1, "
         "'DAYS', 1, 'x', 'y' FROM tenant AS t, branch AS b;"
         "INSERT INTO member_subscriptions(id, tenant_id, branch_id, member_id, package_id, package_name, price, "
         "currency, start_date, end_date, status, created_at, updated_at) SELECT 's2', tenant_id, branch_id, id, "
         "'pk2', 'Long pass', 500.0, 'LKR', '2024-05-01', '" + end + "', 'ACTIVE', 'x', 'x' FROM members "
         "WHERE rowid = (SELECT MIN(rowid) FROM members);";
}

std::string owner_hash(const std::string& hash) {
  // Changes every OWNER row.
  return "UPDATE users SET password_hash = '" + hash + "' WHERE role = 'OWNER';";
}

// Builds an SQL expression: `before`, the character with code `code`, then `after`. The default 27
// is the escape control character, so esc("Jo", "Silva") gives 'Jo' || char(27) || 'Silva'.
std::string esc(const std::string& before, const std::string& after, int code = 27) {
  return "'" + before + "' || char(" + std::to_string(code) + ") || '" + after + "'";
}

}  // namespace

// Each value a command refuses one step past its rule is, in a restored file,
// refused as any file the program did not make; at the rule it restores.
TEST(Restore, RestoredRecordsKeepTheRulesOfTheCommandsThatWriteThem) {
  // Each rule is tried one step past: a one-letter name, a leading or trailing space, an
  // impossible or unpadded date, a data URL that is not an image, capitals in a staff e-mail, a
  // two-letter username, a lower-case currency, 100.005 as an amount, '010001' as a machine
  // number, and an owner hash sign-in cannot check. The at-limit file names the gym 'Gy', which is
  // why the restore must end with that name.
  expect_restored_only_within(
      {
          {"member name of 2 bytes", first_member("full_name = 'Jo'"),
           {first_member("full_name = 'J'"), first_member("full_name = ''")}},
          {"member name without control characters", "",
           {first_member("full_name = " + esc("Jo", "Silva")), first_member("full_name = " + esc("Jo", "Silva", 8238)),
            first_member("full_name = " + esc("Jo", "Silva", 9))}},
          {"trimmed member texts", first_member("address = '1 Galle Road', notes = 'Morning' || char(10) || 'classes'"),
           {first_member("full_name = ' Jo Silva'"), first_member("address = '1 Galle Road '"),
            first_member("notes = 'Morning' || char(10)"), first_member("address = ''")}},
          {"member phones", first_member("phone = '0771234567'") + second_member("0771234568"),
           {first_member("phone = '0771234567'") + second_member("0771234567")}},
          {"date of birth", first_member("date_of_birth = '1990-02-28'"),
           {first_member("date_of_birth = '1990-02-30'"), first_member("date_of_birth = '1990-2-28'")}},
          {"join date", first_member("joined_at = '2025-12-31'"),
           {first_member("joined_at = '31/12/2025'"), first_member("joined_at = '2025-12-31T00:00:00Z'")}},
          {"member photo", first_member("photo = 'data:image/webp;base64,UklGRg'"),
           {first_member("photo = 'data:text/html;base64,PHNjcmlwdD4'"),
            first_member("photo = 'data:image/svg+xml;base64,PHN2Zz4'")}},
          {"member e-mail and gender", first_member("email = 'jo@example.lk', gender = 'Female'"),
           {first_member("email = " + esc("jo", "@example.lk", 7)), first_member("gender = " + esc("Fe", "male"))}},
          {"staff e-mail", desk("email = 'desk@gym.test'"),
           {desk("email = 'desk.gym.test'"), desk("email = 'Desk@gym.test'"), desk("email = ' desk@gym.test'")}},
          {"username", desk("username = 'abc'"),
           {desk("username = 'ab'"), desk("username = 'de sk'"), desk("username = 'Desk'")}},
          {"staff name", desk("full_name = 'Di'"), {desk("full_name = 'D'"), desk("full_name = 'Desk Person '")}},
          {"currency code", "UPDATE tenant SET currency = 'LKR';",
           {"UPDATE tenant SET currency = 'LK';", "UPDATE tenant SET currency = 'lkr';",
            "UPDATE payments SET currency = 'LK';", "UPDATE membership_packages SET currency = 'L' || char(27) || 'R';"}},
          {"package name", "UPDATE membership_packages SET name = 'M';",
           {"UPDATE membership_packages SET name = '';", "UPDATE membership_packages SET name = ' Monthly';"}},
          {"void reason", "UPDATE payments SET status = 'VOID', void_reason = 'abc';",
           {"UPDATE payments SET status = 'VOID', void_reason = 'ab';",
            "UPDATE payments SET status = 'VOID', void_reason = 'abc ';"}},
          {"charge description", "UPDATE payments SET description = 'P';",
           {"UPDATE payments SET description = '';", "UPDATE payments SET description = ' ';"}},
          {"terminal name", "UPDATE devices SET name = 'F';",
           {"UPDATE devices SET name = " + esc("Front", "door") + ";", "UPDATE devices SET name = '';",
            "UPDATE devices SET name = 'Front door ';"}},
          {"plan dates", one_day_plan("2024-05-01"),
           {one_day_plan("2024-05-02"), one_day_plan("2024-04-30"), one_day_plan("2044-04-30"),
            one_day_plan("2024-5-1")}},
          // The longest package there can be: 3660 months.
          {"plan of a package edited since", plan_of_edited_package("2329-04-30"),
           {plan_of_edited_package("2329-05-01"), plan_of_edited_package("2024-04-30")}},
          {"amounts in whole cents", "UPDATE payments SET amount = 100.01; UPDATE member_subscriptions SET price = 0.01;",
           {"UPDATE payments SET amount = 100.005;", "UPDATE member_subscriptions SET price = 0.001;",
            "UPDATE membership_packages SET price = 1500.001;", "UPDATE payments SET amount = 0;"}},
          {"machine user numbers",
           "INSERT INTO app_meta(key, value) VALUES ('device_user_seq', '10001');"
           "INSERT INTO biometric_mappings(id, tenant_id, branch_id, member_id, device_user_id, fingerprint_status, "
           "created_at, updated_at) SELECT 'bm1', tenant_id, branch_id, id, '10001', 'PENDING', 'x', 'x' FROM members "
           "WHERE rowid = (SELECT MIN(rowid) FROM members);",
           {"INSERT INTO app_meta(key, value) VALUES ('device_user_seq', 'abc');",
            "INSERT INTO app_meta(key, value) VALUES ('device_user_seq', '010001');",
            "INSERT INTO biometric_mappings(id, tenant_id, branch_id, member_id, device_user_id, fingerprint_status, "
            "created_at, updated_at) SELECT 'bm1', tenant_id, branch_id, id, '10 01', 'PENDING', 'x', 'x' FROM members;"}},
          {"gym name", "UPDATE tenant SET name = 'Gy';", {"UPDATE tenant SET name = 'G';",
                                                          "UPDATE tenant SET name = 'Gym ';"}},
          // Sign-in refuses an address two accounts share: the owner would
          // be locked out of their own gym.
          {"owner's sign-in address",
           "UPDATE users SET email = 'owner@gym.test' WHERE role = 'OWNER';" + desk("role = 'MANAGER', email = 'manager@gym.test'"),
           {"UPDATE users SET email = 'owner@gym.test' WHERE role = 'OWNER';" + desk("role = 'MANAGER', email = 'owner@gym.test'"),
            "UPDATE users SET email = 'owner@gym.test' WHERE role = 'OWNER';" + desk("role = 'MANAGER', email = 'OWNER@gym.test'")}},
          // Any Argon2 text sign-in verifies; one it cannot would leave no
          // password that opens the gym as its owner. Other staff's are the
          // owner's to reset.
          {"owner's password hash", owner_hash("$argon2i$v=16$m=8,t=1,p=1$c2FsdHNhbHQ$dGVzdGhhc2h0ZXN0aGFzaA"),
           {owner_hash("x"), owner_hash("not-a-hash"), owner_hash(""),
            owner_hash("$2b$10$N9qo8uLOickgx2ZMRZoMyeIjZAgcfl7p92ldGxad68LJZdL17lhWy"),
            owner_hash("$argon2id$v=19$m=8,t=1,p=1$c2F*dA$dGVzdGhhc2h0ZXN0aGFzaA"),
            owner_hash("$argon2id$v=19$m=8,t=1,p=1$c2FsdA$dGVzdGhhc2h0ZXN0aGFzaA"),
            owner_hash("$argon2id$v=19$m=8,t=0,p=1$c2FsdHNhbHQ$dGVzdGhhc2h0ZXN0aGFzaA"),
            owner_hash("$argon2id$v=19$m=8,t=1,p=0$c2FsdHNhbHQ$dGVzdGhhc2h0ZXN0aGFzaA"),
            owner_hash("$argon2id$v=19$m=8,t=1,p=2$c2FsdHNhbHQ$dGVzdGhhc2h0ZXN0aGFzaA"),
            owner_hash("$argon2id$v=19$m=19456,t=2,p=1$YmVuY2hzYWx0$YmVuY2hoYXNo")}},
          {"other staff's hashes", desk("password_hash = 'not-a-hash', pin_hash = 'x'"),
           {desk("password_hash = " + esc("not-a", "hash")), desk("password_hash = ''"),
            desk("pin_hash = " + esc("x", "y", 8238)), desk("pin_hash = ' x'")}},
      },
      "Gy");
}

// A column added later is either bounded by the restore as its command
// bounds it, or named here with what else holds it, so that no limit a
// command keeps can be missed by the restore.
TEST(Restore, EveryStoredColumnIsBoundedOrHeldByAnotherRule) {
  // Columns the restore does not bound itself, grouped under a label that says what holds each one
  // instead. The label is only a description; each column may appear under one label only.
  const std::map<std::string, std::vector<std::string>> held_otherwise = {
      {"ids and references the program makes itself",
       {"attendance.branch_id", "attendance.created_by", "attendance.external_event_id", "attendance.id",
        "attendance.member_id", "attendance.tenant_id", "audit_log.entity_id", "audit_log.id", "audit_log.user_id",
        "biometric_mappings.branch_id", "biometric_mappings.id", "biometric_mappings.member_id",
        "biometric_mappings.tenant_id", "branch.id", "branch.singleton", "branch.tenant_id",
        "device_commands.id", "device_commands.member_id", "device_commands.user_id", "device_events.attendance_id",
        "device_events.id", "devices.branch_id", "devices.id", "devices.tenant_id", "member_subscriptions.branch_id",
        "member_subscriptions.created_by", "member_subscriptions.id", "member_subscriptions.member_id",
        "member_subscriptions.package_id", "member_subscriptions.tenant_id", "members.branch_id",
        "members.card_code", "members.created_by", "members.id", "members.tenant_id", "membership_packages.branch_id",
        "membership_packages.id", "membership_packages.tenant_id", "payments.branch_id", "payments.created_by",
        "payments.id", "payments.member_id", "payments.received_by", "payments.subscription_id",
        "payments.tenant_id", "payroll_runs.branch_id", "payroll_runs.created_by", "payroll_runs.id",
        "payroll_runs.tenant_id", "payslips.id", "payslips.run_id", "payslips.user_id", "salary_configs.user_id",
        "staff_attendance.branch_id", "staff_attendance.created_by", "staff_attendance.id",
        "staff_attendance.tenant_id", "staff_attendance.user_id", "staff_attendance_corrections.branch_id",
        "staff_attendance_corrections.created_by", "staff_attendance_corrections.id",
        "staff_attendance_corrections.tenant_id", "staff_attendance_corrections.user_id",
        "staff_device_users.branch_id", "staff_device_users.id", "staff_device_users.tenant_id",
        "staff_device_users.user_id", "tenant.id", "tenant.singleton", "users.branch_id", "users.id",
        "users.tenant_id"}},
      {"times and dates the program stamps or parses",
       {"attendance.created_at", "attendance.scanned_at", "audit_log.created_at", "biometric_mappings.created_at",
        "biometric_mappings.updated_at", "branch.created_at", "branch.updated_at", "device_commands.completed_at",
        "device_commands.created_at", "device_commands.sent_at", "device_events.received_at",
        "device_events.scanned_at", "devices.created_at", "devices.last_seen_at", "devices.updated_at",
        "devices.waiting_seen_at", "member_subscriptions.created_at", "member_subscriptions.end_date",
        "member_subscriptions.start_date", "member_subscriptions.updated_at", "members.created_at",
        "members.date_of_birth", "members.joined_at", "members.updated_at", "membership_packages.created_at",
        "membership_packages.updated_at", "payments.created_at", "payments.due_date", "payments.paid_at",
        "payments.updated_at", "payroll_month_configs.period", "payroll_month_configs.updated_at",
        "payroll_runs.approved_at", "payroll_runs.created_at", "payroll_runs.paid_at", "payroll_runs.period",
        "payroll_runs.updated_at", "payroll_runs.voided_at", "salary_configs.updated_at",
        "staff_attendance.created_at", "staff_attendance.first_in", "staff_attendance.last_out",
        "staff_attendance.updated_at", "staff_attendance.work_date", "staff_attendance_corrections.created_at",
        "staff_attendance_corrections.first_in", "staff_attendance_corrections.last_out",
        "staff_attendance_corrections.updated_at", "staff_attendance_corrections.work_date",
        "staff_device_users.created_at", "staff_device_users.updated_at", "tenant.created_at", "tenant.updated_at",
        "users.created_at", "users.last_login_at", "users.updated_at"}},
      {"one of the values the schema allows",
       {"attendance.access_status", "attendance.attendee_type", "attendance.method", "audit_log.action",
        "audit_log.entity", "biometric_mappings.fingerprint_status", "device_commands.command_type",
        "device_commands.status", "device_events.match_status", "member_subscriptions.status",
        "members.status", "membership_packages.duration_unit", "payments.method", "payments.status",
        "payroll_runs.paid_method", "payroll_runs.status", "payslips.pay_type", "payslips.role",
        "salary_configs.bonus_type", "salary_configs.pay_type", "staff_attendance.method",
        "staff_device_users.fingerprint_status", "users.role", "users.status"}},
      {"checked by a rule of their own",
       {"app_meta.key", "app_meta.value", "branch.timezone", "device_commands.command_string", "members.member_code", "payments.receipt_no",
        "payroll_runs.total_net_cents", "users.password_hash", "users.pin_hash"}},
      {"what a terminal sent, within the 2 MiB of one request",
       {"device_commands.return_code", "device_events.raw_line", "devices.last_ip", "devices.waiting_ip"}},
      {"counted by the program itself", {"device_commands.attempts"}},
      {"copied from what the program wrote elsewhere, or left from older versions",
       {"audit_log.details", "staff_attendance.notes"}},
  };
  // Starts from the columns the restore bounds itself. insert().second is false for a column
  // already present, so a column listed twice, or both bounded and held, fails.
  std::set<std::string> classified = backup::limited_columns();
  for (const auto& [how, columns] : held_otherwise) {
    for (const auto& column : columns) EXPECT_TRUE(classified.insert(column).second) << column << " twice";
  }
  // An in-memory database run through every migration gives the columns the current schema stores,
  // with no file involved.
  db::Connection conn(":memory:", SQLite::OPEN_READWRITE);
  for (int v = 1; v <= db::kSchemaVersion; ++v) conn.exec(std::string(db::migration_script(v)));
  // ESCAPE makes the underscore in 'sqlite\_%' literal, so only SQLite's own tables, such as
  // sqlite_sequence and sqlite_stat1, are left out. An unescaped '_' matches any one character.
  db::Statement columns(conn,
                        "SELECT t.name || '.' || c.name FROM sqlite_schema AS t JOIN pragma_table_info(t.name) AS c "
                        "WHERE t.type = 'table' AND t.name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
  std::set<std::string> stored;
  while (columns.executeStep()) stored.insert(columns.getColumn(0).getString());
  // Checked both ways: a stored column nobody classified fails, and so does a classified name no
  // table stores.
  for (const auto& column : stored) EXPECT_TRUE(classified.contains(column)) << column << " has no limit";
  for (const auto& column : classified) EXPECT_TRUE(stored.contains(column)) << column << " is not stored";
}

// A backup the program made always restores: a counter at the last number a
// restore accepts refuses to draw again rather than step past it.
TEST(Restore, CountersAtTheirLastNumberRefuseToDrawAndTheirBackupStillRestores) {
  TempDir files;
  using Draw = std::function<void(db::Connection&)>;
  // Enrols the only member's fingerprint for terminal SN1 as the owner. The test expects this to
  // need a machine user number or a command id.
  const Draw enrol_member = [](db::Connection& conn) {
    const auto owner = db::text(db::query_row(conn, "SELECT id FROM users WHERE role = 'OWNER'"), 0);
    const auto member = db::text(db::query_row(conn, "SELECT id FROM members"), 0);
    attendance::enroll_fingerprint_for(conn, owner, {attendance::FingerprintTarget::Kind::Member, member},
                                       std::string("SN1"));
  };
  struct Case {
    std::string name;
    std::string sql;
    Draw draw;
    std::string refusal;
  };
  // 9007199254740991 is 2^53 - 1. Each case puts one counter at that value, which a restore still
  // accepts, and the next draw must refuse with the given message. The command-id case maps the
  // member to 10001 first, and the refusal it expects is the one for queuing commands.
  const Case cases[] = {
      {"member numbers", "UPDATE app_meta SET value = '9007199254740991' WHERE key = 'member_seq';",
       [](db::Connection& conn) { next_sequence(conn, "member_seq", 1); },
       "The counter member_seq has reached its largest value. Restore a backup or contact support."},
      {"receipt numbers", "UPDATE app_meta SET value = '9007199254740991' WHERE key = 'receipt_seq';",
       [](db::Connection& conn) { next_sequence(conn, "receipt_seq", 1); },
       "The counter receipt_seq has reached its largest value. Restore a backup or contact support."},
      {"terminal user numbers", "INSERT OR REPLACE INTO app_meta(key, value) VALUES ('device_user_seq', '9007199254740991');",
       enrol_member, "The counter device_user_seq has reached its largest value. Restore a backup or contact support."},
      {"terminal command ids",
       "UPDATE sqlite_sequence SET seq = 9007199254740991 WHERE name = 'device_commands';"
       "INSERT INTO biometric_mappings(id, tenant_id, branch_id, member_id, device_user_id, fingerprint_status, "
       "created_at, updated_at) SELECT 'b1', tenant_id, branch_id, id, '10001', 'PENDING', 'x', 'x' FROM members;",
       enrol_member, "No more commands can be queued for the fingerprint machines. Restore a backup or contact support."},
  };
  // For each case: restore, draw once expecting the refusal, back up the database as the refusal
  // left it, then restore that second backup on a new PC. The gym is named after the case, so
  // gym_name must equal c.name.
  for (const auto& c : cases) {
    const auto backup = program_written_backup(files.path(), c.name, c.sql);
    const auto again = files / (c.name + " again.db");
    {
      TestApp t;
      t.ok("restore_backup", {{"path", backup.string()}});
      auto conn = t.db();
      try {
        c.draw(*conn);
        // Reached only when the draw returned instead of throwing.
        ADD_FAILURE() << c.name << ": drew past the last number";
      } catch (const AppError& e) {
        EXPECT_EQ(e.display(), c.refusal) << c.name;
      }
      // The refused draw left the counter at its last number, so this backup holds it too and must
      // still restore.
      backup::backup_database_to(*conn, again, t.data_dir());
    }
    TestApp t;
    t.ok("restore_backup", {{"path", again.string()}});
    EXPECT_EQ(gym_name(t), c.name);
  }
}

TEST(Restore, PlannerStatisticsAreTheProgramsOwnNeverTheFiles) {
  TempDir files;
  // Statistics that claim every member shares one status and one phone
  // number: the planner would then scan members for every search.
  const auto backup = crafted_backup(files.path(), "Steered Gym",
                                     "ANALYZE;"
                                     "DELETE FROM sqlite_stat1;"
                                     "INSERT INTO sqlite_stat1(tbl, idx, stat) VALUES "
                                     "('members', 'idx_members_phone', '1000000 1000000'),"
                                     "('members', NULL, '1'),"
                                     "('audit_log', 'no_such_index', '5 5');");
  TestApp t;
  t.ok("restore_backup", {{"path", backup.string()}});
  EXPECT_EQ(gym_name(t), "Steered Gym");
  auto conn = t.db();
  // None of the three forged rows may survive: the million-row claim, the row for an index that
  // does not exist, and the members table row of '1'.
  EXPECT_EQ(db::scalar_integer(*conn, "SELECT COUNT(*) FROM sqlite_stat1 WHERE stat LIKE '1000000%' OR "
                                      "idx = 'no_such_index' OR (tbl = 'members' AND idx IS NULL AND stat = '1')"),
            0);
  // What the program's own gathering finds: the one member.
  EXPECT_EQ(db::text(db::query_row(*conn, "SELECT stat FROM sqlite_stat1 WHERE idx = 'idx_members_phone'"), 0)
                .substr(0, 2),
            "1 ");
}

TEST(Restore, UtfSixteenBackupIsRefusedByTheChecksAndKeepsTheSession) {
  TempDir files;
  const auto backup = files / "utf16.db";
  {
    // The encoding holds from the first table on.
    db::Connection conn(backup.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // The encoding can only be set before the database has content. Creating and dropping a table
    // fixes UTF-16le for good, and make_database's scripts then run on that file.
    conn.exec("PRAGMA encoding = 'UTF-16le'; CREATE TABLE first(a); DROP TABLE first;");
  }
  make_database(backup, 4, true, true);
  {
    db::Connection conn(backup.string(), SQLite::OPEN_READONLY);
    ASSERT_EQ(db::text(db::query_row(conn, "PRAGMA encoding"), 0), "UTF-16le");
  }
  TestApp t;
  owner_with_password(t);
  // Refused as a foreign change before the sign-out, so the owner's session stays and no safety
  // copy is made.
  EXPECT_EQ(t.err("restore_backup", {{"path", backup.string()}, {"ownerPassword", kPassword}}), kForeignChanges);
  EXPECT_EQ(gym_name(t), "Iron Temple");
  EXPECT_TRUE(t.state().session.get());
  EXPECT_TRUE(safety_copies(t).empty());
}

TEST(Restore, HalfWrittenTransactionOfAChosenBackupIsRolledBackNotRestored) {
  TempDir files;
  const auto backup = make_backup(files.path(), "Journal Gym");
  // A transaction that spilled into the file, caught before its end: the
  // file holds half of it, the hot journal beside it what was there before.
  const fs::path half = files / "half.db";
  const fs::path bare = files / "bare.db";
  {
    db::Connection writer(backup.string(), SQLite::OPEN_READWRITE);
    // cache_size 10 keeps so few pages in memory that 200 inserts of 8000 bytes, about 1.6 MB,
    // must spill changed pages into the file before any commit. The original pages are kept in the
    // rollback journal.
    writer.exec("PRAGMA cache_size = 10; BEGIN; UPDATE tenant SET name = 'Half Written Gym';");
    for (int i = 0; i < 200; ++i) {
      db::execute(writer, "INSERT INTO app_meta(key, value) VALUES (?1, ?2)", "spill-" + std::to_string(i),
                  std::string(8000, 'x'));
    }
    // The journal beside the file shows the spill happened, which is the situation the test is
    // about.
    ASSERT_TRUE(fs::exists(backup.string() + "-journal"));
    // All copies are taken while the transaction is still open: half.db with its journal and
    // bare.db without one. The ROLLBACK afterwards repairs only the original backup.
    fs::copy_file(backup, half);
    fs::copy_file(backup.string() + "-journal", half.string() + "-journal");
    fs::copy_file(backup, bare);
    writer.exec("ROLLBACK");
  }
  {
    // Without its journal the file reads as the half-written transaction.
    db::Connection conn(bare.string(), SQLite::OPEN_READONLY);
    // The file alone reads as the unfinished transaction, so only the journal can bring back the
    // committed state.
    ASSERT_EQ(db::text(db::query_row(conn, "SELECT name FROM tenant"), 0), "Half Written Gym");
  }
  TestApp t;
  // The restore must roll the journal back: the original gym name and no spill- rows.
  t.ok("restore_backup", {{"path", half.string()}});
  EXPECT_EQ(gym_name(t), "Journal Gym");
  auto conn = t.db();
  EXPECT_EQ(db::scalar_integer(*conn, "SELECT COUNT(*) FROM app_meta WHERE key LIKE 'spill-%'"), 0);
  EXPECT_EQ(db::text(db::query_row(*conn, "PRAGMA integrity_check"), 0), "ok");
}

TEST(Restore, WalModeBackupIsRestoredWithoutWritingBesideIt) {
  TempDir files;
  const auto backup = make_backup(files.path(), "Logged Gym");
  {
    db::Connection conn(backup.string(), SQLite::OPEN_READWRITE);
    // WAL mode is stored in the file itself, so the backup stays a WAL database after it is
    // closed. A clean close leaves no -wal, as the next assertion checks.
    ASSERT_EQ(db::text(db::query_row(conn, "PRAGMA journal_mode = WAL"), 0), "wal");
  }
  ASSERT_FALSE(fs::exists(backup.string() + "-wal"));
  const auto digest = file_digest(backup);
  // A directory's modification time changes whenever an entry is created or removed in it, even
  // briefly. An equal time before and after shows the restore never made a -wal, -shm or temporary
  // file beside the backup.
  struct stat folder_before {};
  ASSERT_EQ(::stat(files.path().c_str(), &folder_before), 0);

  TestApp t;
  t.ok("restore_backup", {{"path", backup.string()}});
  EXPECT_EQ(gym_name(t), "Logged Gym");
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(files.path())) beside.push_back(e.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{"Logged Gym.db"});
  EXPECT_EQ(file_digest(backup), digest);
  struct stat folder_after {};
  ASSERT_EQ(::stat(files.path().c_str(), &folder_after), 0);
  EXPECT_EQ(folder_after.st_mtim.tv_sec, folder_before.st_mtim.tv_sec);
  EXPECT_EQ(folder_after.st_mtim.tv_nsec, folder_before.st_mtim.tv_nsec);
}

namespace {

// The program opened on a data folder of the test's choosing.
class AppOnFolder {
 public:
  explicit AppOnFolder(const fs::path& folder)
      : app_(std::make_unique<Application>(shell_, Application::Options{.show_windows = false, .worker_threads = 2})) {
    // Takes the data folder's lock before opening; the shell is handed to the Application, which
    // runs without windows and with 2 worker threads.
    app_->open(DataFolderLock::take(folder, "backend_tests"));
  }
  // shutdown runs before the members are destroyed.
  ~AppOnFolder() { app_->shutdown(); }
  AppOnFolder(const AppOnFolder&) = delete;
  AppOnFolder& operator=(const AppOnFolder&) = delete;

  // dispatch answers through a callback, and the promise turns that into a blocking call. The
  // promise lives in this frame, and get() waits until the callback has set it.
  Answer call(const std::string& name, const json& args) {
    std::promise<Answer> answered;
    auto answer = answered.get_future();
    dispatch(*app_, name, args, [&answered](Answer a) { answered.set_value(std::move(a)); });
    return answer.get();
  }
  AppState& state() { return app_->state(); }

 private:
  // Declared before app_, so the shell is built first and destroyed last, outliving the
  // Application that uses it.
  FakeShell shell_;
  std::unique_ptr<Application> app_;
};

// A real backup big enough that the room a restore needs is plain to see.
fs::path make_large_backup(const fs::path& folder) {
  // Its own TestApp builds the gym, so the file is the only thing that outlives the call.
  TestApp source;
  source.seed_gym("Source Gym");
  source.add_user("OWNER", "owner");
  {
    auto conn = source.db();
    db::Transaction tx(*conn);
    // 6000 members with names over 100 characters, inserted in one transaction so they commit
    // once. The file is then large enough for the disk-room cases to differ clearly.
    for (int i = 0; i < 6000; ++i) insert_member(*conn, "Member " + std::to_string(i) + std::string(100, 'm'));
    tx.commit();
  }
  const fs::path path = folder / "large.db";
  auto conn = source.db();
  backup::backup_database_to(*conn, path, source.data_dir());
  return path;
}

// A gym's database, closed cleanly, as the data folder's file. Unless
// `set_up`, nobody needs to sign in to restore over it.
void place_current_gym(const fs::path& data_dir, bool set_up = false) {
  // Built in a TestApp of its own, with one member. Only the main database file is copied, after
  // close(), and the AppOnFolder then opens it as the folder's database.
  TestApp current;
  current.seed_gym("Iron Temple");
  current.add_user("OWNER", "owner");
  {
    auto conn = current.db();
    insert_member(*conn, "Current member");
    if (!set_up) db::execute(*conn, "DELETE FROM app_meta WHERE key = 'setup_complete'");
  }
  current.close();
  fs::copy_file(current.data_dir() / std::string(db::kDatabaseFileName),
                data_dir / std::string(db::kDatabaseFileName));
}

std::string folder_gym(AppOnFolder& app) {
  // Reads the gym name under the app's own database lock.
  auto conn = app.state().db->lock();
  return db::text(db::query_row(*conn, "SELECT name FROM tenant"), 0);
}

}  // namespace

TEST(Restore, NoRoomOnTheDataDiskIsReportedAsAFullDiskAndKeepsTheData) {
  TempDir files;
  const fs::path backup = make_large_backup(files.path());
  const uint64_t backup_bytes = fs::file_size(backup);
  struct Case {
    uint64_t left;
    bool restores;
  };
  // Room for less than a copy of the backup; room for one copy and not for
  // a second (the former file becomes the safety copy as it is, and the
  // checked copy becomes the live file: nothing else is copied).
  const Case cases[] = {{backup_bytes / 10, false}, {backup_bytes * 3 / 2, true}};
  // Each case gets a fresh small disk four times the backup's size and a fresh data folder on it.
  for (const auto& c : cases) {
    testing_support::SmallDisk disk(backup_bytes * 4);
    if (!disk.usable()) GTEST_SKIP() << "no small disk here: " << disk.why_not();
    const fs::path data = disk.path() / "data";
    fs::create_directory(data);
    place_current_gym(data);
    AppOnFolder app(data);
    // The disk is filled only after the app has opened, so the app itself started with room.
    disk.fill_leaving(c.left);

    const auto answer = app.call("restore_backup", {{"path", backup.string()}});
    // With a tenth of the backup's size left, the refusal names the data folder's disk and the
    // current gym keeps its one member. With one and a half copies' room, the backup's 6000
    // members are in place.
    EXPECT_EQ(answer.ok, c.restores) << c.left << " " << answer.json;
    if (!c.restores) {
      EXPECT_EQ(answer.json, json("The disk that holds " + data.string() +
                                  " is full, so the backup could not be restored. Free some space on it and try "
                                  "again.")
                                 .dump())
          << c.left;
    }
    EXPECT_EQ(folder_gym(app), c.restores ? "Source Gym" : "Iron Temple") << c.left;
    auto conn = app.state().db->lock();
    EXPECT_EQ(db::text(db::query_row(*conn, "PRAGMA integrity_check"), 0), "ok") << c.left;
    EXPECT_EQ(db::scalar_integer(*conn, "SELECT COUNT(*) FROM members"), c.restores ? 6000 : 1) << c.left;
  }
}

// The backups folder on a drive of its own that is full, the data folder's
// disk with room to spare: the restore names the disk that is full.
TEST(Restore, NoRoomOnABackupsDiskOfItsOwnNamesThatDisk) {
  TempDir files;
  const fs::path backup = make_backup(files.path());
  // A 1 MiB disk is linked as the data folder's backups folder and then filled. The data folder
  // itself sits in an ordinary temporary folder with room to spare.
  testing_support::SmallDisk usb(1 << 20);
  if (!usb.usable()) GTEST_SKIP() << "no small disk here: " << usb.why_not();
  TempDir folder;
  const fs::path data = folder.path() / "data";
  fs::create_directory(data);
  place_current_gym(data);
  fs::create_directory_symlink(usb.path(), data / "backups");
  AppOnFolder app(data);
  usb.fill();

  const auto answer = app.call("restore_backup", {{"path", backup.string()}});
  EXPECT_FALSE(answer.ok);
  // The message names the backups path, the disk that ran out, not the data folder.
  EXPECT_EQ(answer.json, json("The disk that holds " + (data / "backups").string() +
                              " is full, so the backup could not be restored. Free some space on it and try again.")
                             .dump());
  EXPECT_EQ(folder_gym(app), "Iron Temple");
}

TEST(Restore, TruncatedBackupsAreCalledDamaged) {
  TempDir files;
  const fs::path whole = make_backup(files.path());
  const auto size = fs::file_size(whole);
  const std::string damaged = "This backup file is damaged and cannot be restored.";
  // Cut inside the header, right after the first page, and half-way.
  for (const uintmax_t cut : {uintmax_t{40}, uintmax_t{4096 + 100}, size / 2}) {
    const fs::path part = files / ("cut-" + std::to_string(cut) + ".db");
    fs::copy_file(whole, part);
    fs::resize_file(part, cut);
    TestApp t;
    EXPECT_EQ(t.err("restore_backup", {{"path", part.string()}}), damaged) << cut;
    // A new TestApp for each cut, so each refusal is checked on an empty folder.
    EXPECT_EQ(gym_name(t), "") << cut;
  }
}

// The page count in a file's header counts only while the change counter
// says it was written with it; a sound file whose counter moved on without
// it (as older writers leave it) is whole.
TEST(Restore, BackupWhoseHeaderPageCountIsStaleRestores) {
  TempDir files;
  const fs::path backup = make_backup(files.path());
  int64_t page_size = 0;
  {
    db::Connection conn(backup.string(), SQLite::OPEN_READONLY);
    page_size = db::scalar_integer(conn, "PRAGMA page_size");
  }
  // The number of whole pages in the file; the header will be made to claim 50 more.
  const auto pages = static_cast<uint32_t>(fs::file_size(backup) / static_cast<uintmax_t>(page_size));
  {
    std::fstream file(backup, std::ios::binary | std::ios::in | std::ios::out);
    // Writes a 4-byte big-endian value, the way the SQLite header stores its integers: 0x01020304
    // becomes the bytes 01 02 03 04.
    const auto put = [&file](std::streamoff at, uint32_t value) {
      const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                             static_cast<char>(value >> 8), static_cast<char>(value)};
      file.seekp(at);
      file.write(bytes, 4);
    };
    // Offset 28 holds the header's page count and offset 92 its version-valid-for number. SQLite
    // trusts the count only while offset 92 equals the change counter at offset 24, so a mismatch
    // makes the count stale and the file is read by its real size.
    put(28, pages + 50);  // a count past the file's end...
    put(92, 0x7fffffff);  // ...from before the last change
  }
  TestApp t;
  EXPECT_TRUE(t.call("restore_backup", {{"path", backup.string()}}).ok);
  EXPECT_EQ(gym_name(t), "Source Gym");
}

namespace {

// Scrambles `bytes` bytes in the middle of a table's root page, as a bad
// sector would.
std::string scramble_root_page(const fs::path& file, const std::string& table, std::size_t bytes) {
  // Finds the root page from the page size and root page number, as damage_table does.
  int64_t page_size = 0, root = 0;
  {
    db::Connection conn(file.string(), SQLite::OPEN_READONLY);
    page_size = db::scalar_integer(conn, "PRAGMA page_size");
    root = db::scalar_integer(conn, "SELECT rootpage FROM sqlite_schema WHERE name = ?1", table);
  }
  std::string garbage(bytes, '\0');
  // A repeatable byte pattern. It is returned so the test can later search the safety copy for
  // these exact bytes.
  for (std::size_t i = 0; i < bytes; ++i) garbage[i] = static_cast<char>(0xa5 ^ (i * 37));
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp((root - 1) * page_size + 2);
  out.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  return garbage;
}

// True when `bytes` appear anywhere in the file.
bool file_holds(const fs::path& file, const std::string& bytes) {
  std::ifstream in(file, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), {});
  return content.find(bytes) != std::string::npos;
}

}  // namespace

TEST(Restore, GoodBackupRestoresOverADamagedDatabaseKeepingItsBytes) {
  TempDir files;
  const fs::path backup = make_backup(files.path());
  TempDir folder;
  // The start refuses a file already damaged, so the damage comes while the
  // program runs (a failing disk), where the restore reads its own state.
  place_current_gym(folder.path());
  AppOnFolder app(folder.path());
  // The damage is written to the file while the app has it open, so the restore's own checks of
  // the live database will meet it.
  const std::string garbage = scramble_root_page(folder / std::string(db::kDatabaseFileName), "app_meta", 32);
  const auto answer = app.call("restore_backup", {{"path", backup.string()}});
  // The restore must go on over the damaged file and succeed.
  EXPECT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(folder_gym(app), "Source Gym");
  const fs::path backups = folder / "backups";
  ASSERT_TRUE(fs::exists(backups));
  std::vector<fs::path> safety;
  for (const auto& e : fs::directory_iterator(backups)) safety.push_back(e.path());
  ASSERT_EQ(safety.size(), 1u);
  // The former file as it was, damage and all: nothing of it was dropped.
  EXPECT_TRUE(file_holds(safety[0], garbage));
  db::Connection former(safety[0].string(), SQLite::OPEN_READONLY);
  // The damage is in app_meta, so the tenant and members tables of the former file still read.
  EXPECT_EQ(db::text(db::query_row(former, "SELECT name FROM tenant"), 0), "Iron Temple");
  EXPECT_EQ(db::scalar_integer(former, "SELECT COUNT(*) FROM members"), 1);
}

// A database found damaged does not open the restore to whoever is signed
// in: they must still be the owner with the password.
TEST(Restore, OverADamagedDatabaseWhoeverIsSignedInMustBeTheOwnerWithThePassword) {
  TempDir files;
  const fs::path backup = make_backup(files.path());
  struct Case {
    std::string role;
    std::optional<std::string> password;
    std::string refusal;
  };
  const Case cases[] = {
      {"OWNER", std::nullopt, "Incorrect owner password."},
      {"OWNER", "not the password", "Incorrect owner password."},
      {"MANAGER", std::nullopt, "You do not have permission to do this."},
  };
  for (const auto& c : cases) {
    TempDir folder;
    // A set-up gym, so the restore needs the owner with the password. The session is set directly,
    // and the database is then marked as having a problem.
    place_current_gym(folder.path(), true);
    AppOnFolder app(folder.path());
    // A made-up id is enough for the MANAGER session; for OWNER, the real owner's id is read.
    std::string id = "manager-of-the-test";
    if (c.role == "OWNER") {
      auto conn = app.state().db->lock();
      id = db::text(db::query_row(*conn, "SELECT id FROM users WHERE role = 'OWNER'"), 0);
    }
    set_session(app.state(), SessionUser{id, "Signed In", "signed-in", c.role});
    // Marks the live database as damaged, which is the case this test is about.
    app.state().db->set_problem("The gym database is damaged.");
    json args = {{"path", backup.string()}};
    // Two cases send no password, and the second owner case sends a wrong one.
    if (c.password) args["ownerPassword"] = *c.password;

    const auto answer = app.call("restore_backup", args);
    EXPECT_FALSE(answer.ok) << c.role;
    EXPECT_EQ(answer.json, json(c.refusal).dump()) << c.role;
    EXPECT_EQ(folder_gym(app), "Iron Temple") << c.role;
    for (const auto& e : fs::directory_iterator(folder / "backups")) {
      EXPECT_FALSE(e.path().filename().string().starts_with("before-restore-")) << c.role;
    }
  }
}

TEST(Restore, BackupWhoseIndexDisagreesWithItsRowsIsDamaged) {
  TempDir files;
  const fs::path backup = make_backup(files.path());
  // One letter of a member's name changed in the name index alone: every
  // page still reads, and only a comparison of the index with its table
  // shows it.
  int64_t page_size = 0, root = 0;
  {
    db::Connection conn(backup.string(), SQLite::OPEN_READONLY);
    page_size = db::scalar_integer(conn, "PRAGMA page_size");
    // The name index holds the member names as keys, and its root page holds "Member of Source
    // Gym".
    root = db::scalar_integer(conn, "SELECT rootpage FROM sqlite_schema WHERE name = 'idx_members_name_nocase'");
  }
  std::fstream file(backup, std::ios::binary | std::ios::in | std::ios::out);
  std::string page(static_cast<std::size_t>(page_size), '\0');
  file.seekg((root - 1) * page_size);
  file.read(page.data(), page_size);
  const auto at = page.find("Member of Source Gym");
  ASSERT_NE(at, std::string::npos);
  // Changes the character after the first, so the index alone now holds "Mamber of Source Gym"
  // while the table row keeps the original name.
  file.seekp((root - 1) * page_size + static_cast<int64_t>(at) + 1);
  file.put('a');
  file.close();
  {
    db::Connection conn(backup.string(), SQLite::OPEN_READONLY);
    // quick_check does not compare index entries with their rows, so it still says ok; only a full
    // integrity check finds the mismatch.
    ASSERT_EQ(db::text(db::query_row(conn, "PRAGMA quick_check"), 0), "ok");
  }

  TestApp t;
  // The restore must call this file damaged even though quick_check found nothing.
  EXPECT_EQ(t.err("restore_backup", {{"path", backup.string()}}), "This backup file is damaged and cannot be restored.");
  EXPECT_EQ(gym_name(t), "");
}

TEST(Restore, RestoredFileTheWriterCannotOpenIsSwappedBackForTheFormerOne) {
  TempDir files;
  const auto backup = make_backup(files.path());
  TempDir folder;
  const fs::path live = folder / std::string(db::kDatabaseFileName);
  // The first open of the live file's name after the swap is the writer's.
  FailingOpen fault([&live](std::string_view name) { return fs::path(name) == live; });
  place_current_gym(folder.path(), true);
  AppOnFolder app(folder.path());
  {
    auto conn = app.state().db->lock();
    // Gives the owner kPassword and kEmail so the sign-in and the restore below can use them.
    db::execute(*conn, "UPDATE users SET password_hash = ?1, email = ?2 WHERE role = 'OWNER'",
                users::hash_secret(kPassword), kEmail);
  }
  ASSERT_EQ(app.call("local_email_login", {{"email", kEmail}, {"password", kPassword}}).json, "true");
  // Armed only now, so the app's own opens of the live file at startup are not affected.
  fault.arm();

  const auto answer = app.call("restore_backup", {{"path", backup.string()}, {"ownerPassword", kPassword}});
  EXPECT_TRUE(fault.fired());
  EXPECT_FALSE(answer.ok);
  // The answer is a JSON string, so it starts with a quote; rfind(..., 0) == 0 checks the prefix.
  EXPECT_EQ(answer.json.rfind("\"The restore could not be finished, so the data from before it was put back. "
                              "Database error: ",
                              0),
            0u)
      << answer.json;
  // The former data is back, whole, in WAL and normal locking mode, with no RESTORE row.
  EXPECT_EQ(folder_gym(app), "Iron Temple");
  {
    auto conn = app.state().db->lock();
    EXPECT_EQ(db::text(db::query_row(*conn, "PRAGMA integrity_check"), 0), "ok");
    EXPECT_EQ(db::text(db::query_row(*conn, "PRAGMA journal_mode"), 0), "wal");
    EXPECT_EQ(db::text(db::query_row(*conn, "PRAGMA locking_mode"), 0), "normal");
    EXPECT_EQ(db::scalar_integer(*conn, "SELECT COUNT(*) FROM audit_log WHERE action = 'RESTORE'"), 0);
  }
  // The checked copy that had been swapped in is gone with the failure.
  const fs::path backups = folder / "backups";
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(backups)) {
    const auto name = e.path().filename().string();
    // Backups whose names start with auto- may be present. Anything else would be a file left by
    // the failed restore, and left[0] is read only when the expectation fails.
    if (!name.starts_with("auto-")) left.push_back(name);
  }
  EXPECT_TRUE(left.empty()) << left[0];
  // The writer and the readers work on the former file.
  ASSERT_EQ(app.call("local_email_login", {{"email", kEmail}, {"password", kPassword}}).json, "true");
  EXPECT_TRUE(app.call("create_backup", {{"path", (files / "after.db").string()}}).ok);
  EXPECT_TRUE(app.call("list_members", json::object()).ok);
}

namespace {

// Appends to the whole name, so "a.db" with "-wal" becomes "a.db-wal"; replace_extension would
// have replaced ".db" instead.
fs::path beside(const fs::path& file, const char* suffix) { return fs::path(file.native() + suffix); }

bool has_companions(const fs::path& file) {
  // True when any of the three companions SQLite may leave beside a database exists.
  return fs::exists(beside(file, "-wal")) || fs::exists(beside(file, "-shm")) || fs::exists(beside(file, "-journal"));
}

// One commit of a value marked `mark`, leaving the log well past the pages
// at which a commit asks for a checkpoint aside.
void write_bulk(TestApp& t, char mark) {
  // Writes 6,000,000 copies of one letter. FileFacts reports the value as the letter plus the
  // length, for example "f6000000".
  auto conn = t.db();
  set_app_meta(*conn, "bulk", std::string(6'000'000, mark));
}

// Leaves beside `file` the journal of a write to it that never ended, as a
// program killed while writing the file leaves it. Made on a copy, so the
// file itself is not touched.
void leave_unfinished_journal(const fs::path& file, const fs::path& work) {
  // cache_size 1 makes the insert spill into the copy, so its journal is complete on disk. Copying
  // that journal beside `file` while the transaction is open leaves a journal there that no
  // finished write ever cleared.
  const fs::path copy = work / "journal-source.db";
  fs::copy_file(file, copy);
  db::Connection conn(copy.string(), SQLite::OPEN_READWRITE);
  // Pages spilled to the file before the end: the journal is on disk, whole.
  conn.exec("PRAGMA cache_size = 1; BEGIN; INSERT INTO app_meta(key, value) VALUES ('spilled', randomblob(1000000))");
  fs::copy_file(beside(copy, "-journal"), beside(file, "-journal"));
  conn.exec("ROLLBACK");
}

struct FileFacts {
  std::string integrity;
  std::string gym;
  int64_t members = -1;
  int64_t restore_rows = -1;
  std::string bulk;  // the mark and the length of the bulk value
  // The defaulted == compares all five fields, and PrintTo lets gtest print both sides of a failed
  // EXPECT_EQ.
  bool operator==(const FileFacts&) const = default;
};

void PrintTo(const FileFacts& f, std::ostream* out) {
  *out << "{" << f.integrity << ", " << f.gym << ", " << f.members << " members, " << f.restore_rows
       << " restores, bulk " << f.bulk << "}";
}

FileFacts file_facts(const fs::path& file) {
  db::Connection conn(file.string(), SQLite::OPEN_READONLY);
  FileFacts facts;
  // An empty bulk string means the key is absent; otherwise substr(value, 1, 1) || length(value)
  // gives, for example, "r6000000" for 6,000,000 r's.
  facts.integrity = db::text(db::query_row(conn, "PRAGMA integrity_check"), 0);
  facts.gym = db::text(db::query_row(conn, "SELECT name FROM tenant"), 0);
  facts.members = db::scalar_integer(conn, "SELECT COUNT(*) FROM members");
  facts.restore_rows = db::scalar_integer(conn, "SELECT COUNT(*) FROM audit_log WHERE action = 'RESTORE'");
  auto bulk =
      db::query_optional_row(conn, "SELECT substr(value, 1, 1) || length(value) FROM app_meta WHERE key = 'bulk'");
  facts.bulk = bulk ? db::text(*bulk, 0) : "";
  return facts;
}

}  // namespace

TEST(Restore, CheckpointAsideHoldingTheLiveFileIsWaitedForAndTheRestoredLogIsCheckpointedAfter) {
  TempDir files;
  const auto backup = make_backup(files.path());
  TestApp t;
  current_gym(t);
  const fs::path live = t.data_dir() / std::string(db::kDatabaseFileName);
  // The writer and the readers have the live file open already: the next
  // open of its name is the connection of the checkpoint aside.
  HeldOpen held([&live](std::string_view name) { return fs::path(name) == live; });
  // write_bulk's commit starts a checkpoint beside the writer, and that checkpoint's open of the
  // live file is held. wait_held fails if no such checkpoint came.
  held.arm();
  write_bulk(t, 'f');
  ASSERT_TRUE(held.wait_held()) << "the commit asked for no checkpoint aside";

  // The restore runs on its own thread, so the test can see whether it waits for the held
  // checkpoint.
  auto restoring = std::async(std::launch::async, [&] {
    return t.call("restore_backup", {{"path", backup.string()}, {"ownerPassword", kPassword}});
  });
  // The checkpoint has the live file open by its name. A restore that gave
  // that name to another file meanwhile is written to before the checkpoint
  // goes on, as a busy desk would.
  const bool swapped_beside = restoring.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  // If the restore finished anyway, a write made before the release lets the held checkpoint meet
  // a file it did not open. The facts below would then show the damage.
  EXPECT_FALSE(swapped_beside) << "the files were swapped while a checkpoint had the live one open";
  if (swapped_beside) write_bulk(t, 'r');
  held.release();
  const Answer answer = restoring.get();
  EXPECT_TRUE(answer.ok) << answer.json;
  // Otherwise the 'r' write reaches the restored file after the restore has finished.
  if (!swapped_beside) write_bulk(t, 'r');

  // That commit asks for a checkpoint as any does; it copies the restored
  // log into the restored file, and the log starts again.
  const fs::path log = beside(live, "-wal");
  // The commit's checkpoint empties the restored file's log; a size of 0 with no error shows it
  // ran.
  EXPECT_TRUE(wait_until([&] {
    std::error_code ec;
    return fs::file_size(log, ec) == 0 && !ec;
  })) << "the log of the restored file was never checkpointed";
  // The live file holds the backup's gym and member, the one RESTORE row and the 'r' bulk.
  EXPECT_EQ(file_facts(live), (FileFacts{"ok", "Source Gym", 1, 1, "r6000000"}));

  ASSERT_EQ(safety_copies(t).size(), 1u);
  const fs::path safety = t.data_dir() / "backups" / safety_copies(t)[0];
  // The safety copy has no companions and holds the 'f' bulk, so the former file's log had been
  // checkpointed into it before it was set aside.
  EXPECT_FALSE(has_companions(safety));
  EXPECT_EQ(file_facts(safety), (FileFacts{"ok", "Iron Temple", 1, 0, "f6000000"}));
  EXPECT_TRUE(stray_files(t).empty()) << stray_files(t)[0];
}

// Where the file system refuses to exchange the two names, the backup is
// copied in instead: the former data stays whole in its safety copy and the
// restore is noted once.
TEST(Restore, AnExchangeTheFileSystemRefusesIsCopiedInInstead) {
  TempDir files;
  const fs::path backup = make_backup(files.path());
  // Three errno values that FailingExchange reports for the exchange; each must send the restore
  // to copying in.
  for (const int refusal : {EINVAL, ENOTSUP, EXDEV}) {
    TestApp t;
    current_gym(t);
    // A fresh TestApp for each value, with the exchange armed before the restore.
    FailingExchange exchange(refusal);
    exchange.arm();

    const auto answer = t.call("restore_backup", {{"path", backup.string()}, {"ownerPassword", kPassword}});
    EXPECT_TRUE(answer.ok) << refusal << " " << answer.json;
    EXPECT_TRUE(exchange.fired()) << refusal;
    const auto facts = live_facts(t);
    EXPECT_EQ(facts.gym, "Source Gym") << refusal;
    EXPECT_EQ(facts.integrity, "ok") << refusal;
    // One RESTORE row despite the fallback. The safety copy holds the former gym and its member,
    // and nothing stray is left.
    EXPECT_EQ(facts.restore_rows, 1) << refusal;
    const auto copies = safety_copies(t);
    ASSERT_EQ(copies.size(), 1u) << refusal;
    db::Connection former((t.data_dir() / "backups" / copies[0]).string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db::text(db::query_row(former, "SELECT name FROM tenant"), 0), "Iron Temple") << refusal;
    EXPECT_EQ(db::scalar_integer(former, "SELECT COUNT(*) FROM members"), 1) << refusal;
    EXPECT_TRUE(stray_files(t).empty()) << refusal << " " << stray_files(t)[0];
  }
}

TEST(Restore, FormerFileThatCannotBeSwappedBackIsKeptWholeAndTakesNoWriteUntilTheNextStart) {
  TempDir files;
  TestApp t;
  const uint16_t port = start_gateway(t);
  auto terminal = accepted_terminal(t, port, "SIM1");
  // One terminal and member 101, so a punch can show whether the gateway is able to write.
  link_member_number(t, add_member(t, "Nimal Perera", "M-0001"), "101");
  owner_with_password(t);
  const fs::path folder = t.data_dir();
  const fs::path live = folder / std::string(db::kDatabaseFileName);
  // A copy of this very gym (its port included); the former data gains a
  // member after it.
  const fs::path backup = files / "same-gym.db";
  {
    auto conn = t.db();
    // The backup is taken before a second member joins, so the former data has two members and the
    // restored data one.
    set_app_meta(*conn, "member_seq", "1");  // as the member's creation would have left it
    backup::backup_database_to(*conn, backup, folder);
    insert_member(*conn, "Joined after the backup");
  }
  // The writer cannot open the restored file, and the former file cannot
  // have its name back: the first exchange (the swap) goes through.
  FailingOpen fault([&live](std::string_view name) { return fs::path(name) == live; });
  FailingExchange exchange(EIO);
  fault.arm();
  exchange.arm(1);

  const auto text = t.err("restore_backup", {{"path", backup.string()}, {"ownerPassword", kPassword}});
  EXPECT_TRUE(fault.fired());
  EXPECT_TRUE(exchange.fired());
  const auto copies = safety_copies(t);
  ASSERT_EQ(copies.size(), 1u) << text;
  const fs::path safety = folder / "backups" / copies[0];
  // The message must start with this text; what follows "Database error: " is not fixed.
  const std::string told = "The restore could not be finished, and the data from before it could not be put back. "
                           "A copy of it is in " + safety.string() + ". Database error: ";
  EXPECT_EQ(text.substr(0, told.size()), told);
  // As the owner would take it away: a copy of the file opens and holds the
  // former data whole.
  const fs::path taken = files / "taken.db";
  fs::copy_file(safety, taken);
  // The former data: two members, no RESTORE row and no bulk value.
  const FileFacts former{"ok", "Iron Temple", 2, 0, ""};
  EXPECT_EQ(file_facts(taken), former);

  // Nothing reaches either file any more, and nothing is answered as saved;
  // the connection left on the former file never takes a journal beside
  // the live name for its own.
  leave_unfinished_journal(live, files.path());
  // Digests taken after the journal was placed; neither file may change while the app keeps
  // running.
  const auto live_bytes = file_digest(live);
  const auto safety_bytes = file_digest(safety);
  // A one-month package save. It must fail now and succeed after the next start.
  const json desk_write = {
      {"input", {{"name", "Gold"}, {"price", 5000}, {"durationValue", 1}, {"durationUnit", "MONTHS"}}}};
  t.sign_in_as("OWNER");
  const auto desk = t.call("save_package", desk_write);
  EXPECT_FALSE(desk.ok) << desk.json;
  // The gateway is running again, yet the punch is not answered OK and stays kept on the terminal.
  EXPECT_TRUE(wait_until([&] { return gateway_state(t) == "RUNNING"; })) << gateway_state(t);
  terminal.punch("101", "2024-03-05 07:00:00");
  EXPECT_NE(terminal.upload().body, "OK");
  EXPECT_EQ(terminal.kept(), 1u);
  // Neither file changed, the placed journal is still beside the live name, and no log was
  // created.
  EXPECT_EQ(file_digest(live), live_bytes);
  EXPECT_EQ(file_digest(safety), safety_bytes);
  EXPECT_TRUE(fs::exists(beside(live, "-journal")));
  EXPECT_FALSE(fs::exists(beside(live, "-wal")));
  EXPECT_FALSE(has_companions(safety));

  // The next start finds the backup's data under the live name and the
  // former data in the copy the owner was told of; nothing else is left.
  t.close();
  {
    // Opening on the same folder is the next start, where sign-in and the same package save now
    // succeed.
    AppOnFolder next(folder);
    EXPECT_EQ(next.call("local_email_login", {{"email", kEmail}, {"password", kPassword}}).json, "true");
    EXPECT_TRUE(next.call("save_package", desk_write).ok);
  }
  // The live name holds the backup's data (one member, the former gym's name, one RESTORE row),
  // and the safety copy is byte for byte as it was.
  EXPECT_EQ(file_facts(live), (FileFacts{"ok", "Iron Temple", 1, 1, ""}));
  EXPECT_EQ(file_facts(safety), former);
  EXPECT_EQ(file_digest(safety), safety_bytes);
  // Apart from auto- backups, the backups folder holds only the safety copy the message named.
  std::vector<std::string> backups;
  for (const auto& e : fs::directory_iterator(folder / "backups")) {
    const auto name = e.path().filename().string();
    if (!name.starts_with("auto-")) backups.push_back(name);
  }
  EXPECT_EQ(backups, copies);
}

namespace {

// The on-disk state a restore killed between two of its steps leaves, made
// in a process of its own that ends there without any clean-up.
void killed_after(const std::function<void()>& steps) {
  // The child runs `steps` and ends through _exit, which runs no destructors or atexit handlers,
  // so files are left as a kill would leave them. Exit 0 means every step ran and 1 means one
  // threw. A failed ASSERT only leaves this helper.
  const pid_t child = fork();
  if (child == 0) {
    try {
      steps();
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

fs::path gym_file(const fs::path& path, const std::string& name) {
  // A file with just a tenant table and one named gym, which is all gym_in reads.
  db::Connection conn(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  conn.exec("CREATE TABLE tenant(id TEXT PRIMARY KEY, name TEXT NOT NULL)");
  db::execute(conn, "INSERT INTO tenant(id, name) VALUES ('t', ?1)", name);
  return path;
}

std::string gym_in(const fs::path& file) {
  db::Connection conn(file.string(), SQLite::OPEN_READONLY);
  return db::text(db::query_row(conn, "SELECT name FROM tenant"), 0);
}

}  // namespace

TEST(Restore, RestoreKilledAroundTheSwapLeavesWholeDataAndNoLeftoversAfterTheNextStart) {
  struct Case {
    const char* killed;
    bool swapped;
  };
  // Killed once the checked copy took the safety copy's name, and once the
  // two files were swapped.
  const Case cases[] = {{"after the move", false}, {"after the swap", true}};
  for (const auto& c : cases) {
    TempDir data;
    const fs::path live = gym_file(data / std::string(db::kDatabaseFileName), "Former Gym");
    const fs::path backups = data / "backups";
    // The backups folder is made by the program's own function.
    backup::make_private_folder(backups);
    // A fixed file name with the before-restore- prefix, used as the safety copy's name.
    const fs::path safety = backups / "before-restore-20261215-101500.db";
    killed_after([&] {
      // Never destroyed: the process ends with it, as a kill would end it.
      auto& checked = *new backup::TemporaryCopy(data / "restore-check.db", data.path());
      // The file at the temporary copy's path becomes a gym file named Backup Gym.
      fs::remove(checked.path());
      gym_file(checked.path(), "Backup Gym");
      // move_to gives the checked copy the safety copy's name. In the swap case, exchange_files
      // then trades it with the live file; the child fails when no exchange is possible here.
      checked.move_to(safety);
      if (c.swapped && !backup::exchange_files(safety, live)) throw std::runtime_error("no exchange here");
    });

    // Runs the clean-up of noted temporary files that the next start would run.
    backup::remove_noted_temporary_files(data.path());
    // Whole data under the live name: the former, or the backup's with the
    // former kept as the safety copy.
    EXPECT_EQ(gym_in(live), c.swapped ? "Backup Gym" : "Former Gym") << c.killed;
    // After the swap, the former file is kept under the safety name. After only the move, the
    // checked copy is gone and the backups folder is empty.
    if (c.swapped) {
      EXPECT_EQ(names_in(backups), std::vector<std::string>{safety.filename().string()}) << c.killed;
      EXPECT_EQ(gym_in(safety), "Former Gym") << c.killed;
    } else {
      EXPECT_TRUE(names_in(backups).empty()) << c.killed;
    }
    // Only the backups folder and the database remain in the data folder.
    EXPECT_EQ(names_in(data.path()), (std::vector<std::string>{"backups", std::string(db::kDatabaseFileName)}))
        << c.killed;
  }
}
