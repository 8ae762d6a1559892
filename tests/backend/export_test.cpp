/*
 * Drives the export_data command end to end through a TestApp and checks the zip it writes.
 * read_archive unpacks every entry into memory and lines_of splits the JSON Lines files. The tests
 * compare these against the manifest, the live tables and a stored reference archive.
 * seed_export_data and load_fixture_gym supply the gym being exported, and kTables fixes the order
 * the data entries must appear in, with manifest.json last. Other tests cover refusals, file
 * permissions, replacing an existing file, peak memory, and when the export's audit row is written
 * if the database writer is free, held, failing or shutting down.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <chrono>
#include <ctime>
#include <fstream>
#include <future>
#include <iterator>

#include "core/crypto.hpp"
#include "db/meta.hpp"
#include "state/guards.hpp"
#include "support/admin_fixtures.hpp"
#include "support/gym_fixture.hpp"
#include "support/process.hpp"
#include "support/test_app.hpp"

using namespace ombrelin;
using namespace testing_support;
using nlohmann::json;
using nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

// One archive entry as read back: its name, its whole uncompressed contents, and the compression
// method and modification time libzip reports for it.
struct Entry {
  std::string name;
  std::string data;
  uint16_t method = 0;
  time_t mtime = 0;
};

// Reads every entry of the zip at path into memory, in index order, and throws if the file cannot
// be opened. zip_discard closes the archive without writing anything back.
std::vector<Entry> read_archive(const fs::path& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!archive) throw std::runtime_error("cannot open archive");
  std::vector<Entry> entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
    // The buffer is sized from the reported uncompressed size before reading, so an empty entry
    // keeps empty data and skips the read.
    Entry e{st.name, std::string(st.size, '\0'), st.comp_method, st.mtime};
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (st.size) zip_fread(file, e.data.data(), st.size);
    zip_fclose(file);
    entries.push_back(std::move(e));
  }
  zip_discard(archive);
  return entries;
}

// Returns the first entry with exactly this name. It throws when there is none, so a missing file
// fails the test loudly.
const Entry& entry_named(const std::vector<Entry>& entries, const std::string& name) {
  for (const auto& e : entries) {
    if (e.name == name) return e;
  }
  throw std::runtime_error("no entry " + name);
}

// Splits newline-terminated text into lines without their newlines. "a\nb\n" gives {"a", "b"} and
// empty data gives no lines, so the size of the result is the row count of a JSON Lines file.
std::vector<std::string> lines_of(const std::string& data) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < data.size()) {
    auto end = data.find('\n', start);
    lines.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A gym with one of everything that has a secret or an odd value.
void seed_export_data(TestApp& t) {
  t.sign_in_as("OWNER");
  auto conn = t.db();
  // Fills both hash columns of every user with argon2 strings, so the secrets test can search the
  // whole archive for the prefix.
  db::execute(*conn,
              "UPDATE users SET password_hash = '$argon2id$v=19$m=19456,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2g', "
              "pin_hash = '$argon2id$v=19$m=19456,t=2,p=1$cGlucGlu$cGluaGFzaA'");
  // A signing key in app_meta that no archive entry may contain.
  set_app_meta(*conn, "receipt_signing_key", "K3Y-0F-THE-RECE1PTS");
  auto m = insert_member(*conn, "Asha");
  // A blob photo, TEXT notes holding a byte that is not valid UTF-8, and a NULL email, all for the
  // storage class test.
  db::execute(*conn, "UPDATE members SET photo = X'00FF10', notes = CAST(X'41FF42' AS TEXT), email = NULL WHERE id = ?1",
              m);
  // One paid payment with no due date and one check-in give the member tables rows.
  insert_payment(*conn, m, 1500, "PAID", std::nullopt, std::string("2024-05-01T10:00:00"));
  insert_check_in(*conn, m, "2024-05-01T06:00:00");
  // A queued terminal command. device_commands is not exported, so its text must not appear
  // anywhere in the archive.
  db::execute(*conn,
              "INSERT INTO device_commands(device_serial, device_user_id, command_type, command_string, created_at) "
              "VALUES ('SN1', '10001', 'USERINFO', 'DATA UPDATE USERINFO PIN=10001\tName=Queued', '2024-05-01T00:00:00Z')");
  // A payroll month row whose integer bonus_multiplier the storage class test looks for.
  db::execute(*conn,
              "INSERT INTO payroll_month_configs(period, enable_bonuses, bonus_multiplier, updated_at) "
              "VALUES ('2024-05', 1, 150, '2024-05-01T00:00:00Z')");
}

// The 19 tables expected in the archive, in the order their data/<table>.jsonl entries appear.
// device_commands is not among them.
const char* kTables[] = {"tenant",          "branch",         "users",        "membership_packages",
                         "members",         "member_subscriptions", "payments", "devices",
                         "biometric_mappings", "attendance",  "device_events", "staff_device_users",
                         "staff_attendance", "staff_attendance_corrections", "salary_configs",
                         "payroll_month_configs", "payroll_runs", "payslips", "audit_log"};

}  // namespace

TEST(ExportData, ArchiveHoldsOneSortedJsonLinesFilePerTableThenTheManifest) {
  TestApp t;
  seed_export_data(t);
  const fs::path target = t.chosen_dir() / "export.zip";
  auto result = t.ok("export_data", {{"path", target.string()}});
  auto entries = read_archive(target);

  // 19 data files plus the manifest.
  ASSERT_EQ(entries.size(), 20u);
  for (std::size_t i = 0; i < 19; ++i) EXPECT_EQ(entries[i].name, "data/" + std::string(kTables[i]) + ".jsonl");
  EXPECT_EQ(entries[19].name, "manifest.json");
  // Midnight on 1 January 1980 in local time, the earliest date a zip timestamp can hold. Every
  // entry must carry it, so the archive does not depend on when the export ran. tm_isdst = -1 lets
  // mktime decide daylight saving itself.
  std::tm epoch{};
  epoch.tm_year = 80;
  epoch.tm_mday = 1;
  epoch.tm_isdst = -1;
  for (const auto& e : entries) {
    EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << e.name;
    EXPECT_EQ(e.mtime, std::mktime(&epoch)) << e.name;
  }

  // The manifest describes the data file at the same index: its path, its table, its row count and
  // the SHA-256 of its exact bytes.
  auto manifest = ordered_json::parse(entries[19].data);
  EXPECT_EQ(manifest["exportId"], result["exportId"]);
  EXPECT_EQ(result["path"], target.string());
  for (std::size_t i = 0; i < 19; ++i) {
    const auto& file = manifest["files"][i];
    const auto& data = entries[i].data;
    EXPECT_EQ(file["path"], entries[i].name);
    EXPECT_EQ(file["table"], kTables[i]);
    EXPECT_EQ(file["rows"], lines_of(data).size());
    EXPECT_EQ(file["sha256"], crypto::sha256_hex(data));
    EXPECT_EQ(result["counts"][kTables[i]], file["rows"]);
    // A non-empty file ends with a newline after its last row.
    EXPECT_TRUE(data.empty() || data.back() == '\n');
    for (const auto& line : lines_of(data)) {
      auto object = ordered_json::parse(line);
      // The keys of each row must be strictly ascending. The empty string sorts below any key, and
      // a repeated key fails the strict comparison.
      std::string previous;
      for (auto it = object.begin(); it != object.end(); ++it) {
        EXPECT_LT(previous, it.key()) << line;
        previous = it.key();
      }
      // No ": " anywhere in the line, so rows are written compact, with no space after the colon.
      EXPECT_EQ(line.find(": "), std::string::npos);
    }
  }
  // Counts as the tables hold them.
  auto conn = t.db();
  for (const char* table : kTables) {
    if (std::string(table) == "audit_log") continue;  // the export adds its own row after writing
    EXPECT_EQ(result["counts"][table], db::scalar_integer(*conn, "SELECT COUNT(*) FROM " + std::string(table)))
        << table;
  }
  // The answer's counts object is keyed by table name in ascending order, with one key per
  // exported table.
  std::string previous;
  for (auto it = result["counts"].begin(); it != result["counts"].end(); ++it) {
    EXPECT_LT(previous, it.key());
    previous = it.key();
  }
  EXPECT_EQ(result["counts"].size(), 19u);
}

TEST(ExportData, SecretsStayOutOfTheArchive) {
  TestApp t;
  seed_export_data(t);
  const fs::path target = t.chosen_dir() / "export.zip";
  t.ok("export_data", {{"path", target.string()}});
  // No entry, the manifest included, may contain the seeded hashes or key, the queued terminal
  // command, or the column name password_hash.
  for (const auto& e : read_archive(target)) {
    EXPECT_EQ(e.data.find("$argon2"), std::string::npos) << e.name;
    EXPECT_EQ(e.data.find("K3Y-0F-THE-RECE1PTS"), std::string::npos) << e.name;
    EXPECT_EQ(e.data.find("USERINFO"), std::string::npos) << e.name;
    EXPECT_EQ(e.data.find("singleton"), std::string::npos) << e.name;
    EXPECT_EQ(e.data.find("password_hash"), std::string::npos) << e.name;
  }
  auto entries = read_archive(target);
  // The single user row starts with branch_id and ends with username. Its keys are therefore in
  // ascending order and no hash column follows the name.
  auto users = lines_of(entry_named(entries, "data/users.jsonl").data);
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].rfind(R"({"branch_id":)", 0), 0u) << users[0];
  auto user = ordered_json::parse(users[0]);
  EXPECT_EQ((--user.end()).key(), "username");
}

TEST(ExportData, ValuesFollowTheirStorageClass) {
  TestApp t;
  seed_export_data(t);
  const fs::path target = t.chosen_dir() / "export.zip";
  t.ok("export_data", {{"path", target.string()}});
  auto entries = read_archive(target);
  const std::string payments = entry_named(entries, "data/payments.jsonl").data;
  // The trailing comma in each pattern shows the key is not the row's last. The payment amount is
  // written with a decimal point, bonus_multiplier stays a plain integer, and NULLs stay null.
  EXPECT_NE(payments.find(R"("amount":1500.0,)"), std::string::npos) << payments;
  EXPECT_NE(payments.find(R"("due_date":null,)"), std::string::npos) << payments;
  const std::string months = entry_named(entries, "data/payroll_month_configs.jsonl").data;
  EXPECT_NE(months.find(R"("bonus_multiplier":150,)"), std::string::npos) << months;
  const std::string members = entry_named(entries, "data/members.jsonl").data;
  // The blob photo comes out as an encoded JSON string rather than raw bytes.
  EXPECT_NE(members.find(R"("photo":"AP8Q")"), std::string::npos) << members;
  // The invalid byte in the notes is written as the Unicode replacement character, with the valid
  // letters on either side kept.
  EXPECT_NE(members.find("\"notes\":\"A\xEF\xBF\xBD" "B\""), std::string::npos) << members;
  EXPECT_NE(members.find(R"("email":null,)"), std::string::npos) << members;

  // A table with no rows still gets its file: empty, listed with 0 rows and the digest of empty
  // input.
  const auto& empty = entry_named(entries, "data/payslips.jsonl");
  EXPECT_TRUE(empty.data.empty());
  auto manifest = json::parse(entry_named(entries, "manifest.json").data);
  for (const auto& file : manifest["files"]) {
    if (file["table"] == "payslips") {
      EXPECT_EQ(file["rows"], 0);
      EXPECT_EQ(file["sha256"], "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    }
  }
}

TEST(ExportData, ManifestIsIndentedWithSortedKeys) {
  TestApp t;
  seed_export_data(t);
  const fs::path target = t.chosen_dir() / "export.zip";
  t.ok("export_data", {{"path", target.string()}});
  const std::string text = entry_named(read_archive(target), "manifest.json").data;
  // The manifest is indented by two spaces, opens with the app object, and ends at its closing
  // brace with no newline after it.
  EXPECT_EQ(text.rfind("{\n  \"app\": {\n    \"product\": \"", 0), 0u) << text;
  EXPECT_EQ(text.back(), '}');
  auto manifest = ordered_json::parse(text);
  // The expected top-level keys in ascending order. Comparing them in iteration order checks both
  // the set of keys and their order.
  const char* keys[] = {"app",    "branchId", "conventions",   "currency",      "exportId", "exportedAt",
                        "files",  "format",   "formatVersion", "schemaVersion", "tenantId", "timezone"};
  std::size_t i = 0;
  for (auto it = manifest.begin(); it != manifest.end(); ++it) EXPECT_EQ(it.key(), keys[i++]);
  EXPECT_EQ(manifest["app"]["version"], "1.0.0");
  EXPECT_EQ(manifest["format"], "ombrelin-offline-export");
  EXPECT_EQ(manifest["formatVersion"], 1);
  // schemaVersion follows the running schema constant, so this line needs no change when the
  // schema moves on.
  EXPECT_EQ(manifest["schemaVersion"], db::kSchemaVersion);
  EXPECT_EQ(manifest["timezone"], "Asia/Colombo");
  EXPECT_EQ(manifest["currency"], "LKR");
  EXPECT_EQ(manifest["conventions"]["localTimes"],
            "attendance.scanned_at, device_events.scanned_at and payments.paid_at are gym-local wall-clock time "
            "(YYYY-MM-DDTHH:MM:SS) in `timezone`");
  EXPECT_EQ(manifest["conventions"]["ids"], "uuid-v4 (device_commands excluded)");
  EXPECT_EQ(manifest["conventions"]["timestamps"], "created_at/updated_at are UTC RFC3339");
  EXPECT_EQ(manifest["conventions"]["dates"], "YYYY-MM-DD");
  auto conn = t.db();
  // tenantId and branchId must match the gym rows in the database.
  auto ids = gym_ids(*conn);
  EXPECT_EQ(manifest["tenantId"], ids.tenant);
  EXPECT_EQ(manifest["branchId"], ids.branch);
}

TEST(ExportData, RepeatedExportsDifferOnlyInIdTimeAndAuditLog) {
  TestApp t;
  seed_export_data(t);
  const fs::path first = t.chosen_dir() / "first.zip";
  const fs::path second = t.chosen_dir() / "second.zip";
  auto a = t.ok("export_data", {{"path", first.string()}});
  auto b = t.ok("export_data", {{"path", second.string()}});
  EXPECT_NE(a["exportId"], b["exportId"]);
  auto ea = read_archive(first), eb = read_archive(second);
  // The first 18 data files match byte for byte. Index 18 is audit_log, and in the second archive
  // it holds the first export's own EXPORT row, found there by its id.
  for (std::size_t i = 0; i < 18; ++i) EXPECT_EQ(ea[i].data, eb[i].data) << ea[i].name;
  EXPECT_NE(ea[18].data, eb[18].data);
  EXPECT_NE(eb[18].data.find(a["exportId"].get<std::string>()), std::string::npos);

  // The newest audit row belongs to the second export and records its id and target path.
  auto audit = t.ok("list_audit_log", {{"limit", 1}});
  EXPECT_EQ(audit[0]["action"], "EXPORT");
  EXPECT_EQ(audit[0]["entity"], "database");
  EXPECT_EQ(audit[0]["entityId"], b["exportId"]);
  EXPECT_EQ(audit[0]["details"], second.string());
}

TEST(ExportData, ExportOntoAnExistingFileReplacesIt) {
  TestApp t;
  seed_export_data(t);
  const fs::path target = t.chosen_dir() / "export.zip";
  // A file that is not a zip already sits at the target. The export must overwrite it rather than
  // fail or try to open it as an archive.
  std::ofstream(target) << "old contents that are not a zip";
  t.ok("export_data", {{"path", target.string()}});
  EXPECT_EQ(read_archive(target).size(), 20u);
}

TEST(ExportData, TheArchiveIsTheOwnersOnlyAsTheBackupsAre) {
  TestApp t;
  seed_export_data(t);
  // Under umask 022 a plain new file gets 0644, and the file to be replaced is set to 0644 first.
  // A 0600 result in both cases therefore shows the export sets the mode itself. The old umask is
  // restored once both exports have run.
  const mode_t before = ::umask(022);
  const fs::path fresh = t.chosen_dir() / "fresh.zip";
  const fs::path replaced = t.chosen_dir() / "replaced.zip";
  {
    std::ofstream(replaced) << "an older file";
  }
  fs::permissions(replaced, fs::perms(0644));
  t.ok("export_data", {{"path", fresh.string()}});
  t.ok("export_data", {{"path", replaced.string()}});
  ::umask(before);
  for (const auto& archive : {fresh, replaced}) {
    EXPECT_EQ(fs::status(archive).permissions(), fs::perms::owner_read | fs::perms::owner_write) << archive;
    EXPECT_EQ(read_archive(archive).size(), 20u) << archive;
  }
  std::vector<std::string> names;
  // Only the two archives remain in the folder, so no working file the export used is left behind.
  for (const auto& entry : fs::directory_iterator(t.chosen_dir())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"fresh.zip", "replaced.zip"})) << "nothing is left beside them";
}

TEST(ExportData, UnzipReadsTheArchive) {
  // Checks the archive with the system unzip tool as well as libzip.
  ASSERT_TRUE(fs::exists("/usr/bin/unzip")) << "unzip is missing: scripts/setup.sh installs it";
  TestApp t;
  seed_export_data(t);
  const fs::path target = t.chosen_dir() / "export.zip";
  t.ok("export_data", {{"path", target.string()}});
  auto listing = run_process({"/usr/bin/unzip", "-l", target.string()}, "");
  EXPECT_EQ(listing.exit_code, 0);
  EXPECT_NE(listing.out.find("manifest.json"), std::string::npos);
  EXPECT_NE(listing.out.find("data/attendance.jsonl"), std::string::npos);
  // The listing shows each entry's date, so 1980 appearing confirms the fixed timestamps.
  EXPECT_NE(listing.out.find("1980"), std::string::npos);
  // -tq quietly tests every entry's data; exit code 0 means every entry passed.
  auto tested = run_process({"/usr/bin/unzip", "-tq", target.string()}, "");
  EXPECT_EQ(tested.exit_code, 0) << tested.out;
}

TEST(ExportData, BadTargetsFailWithoutAnAuditRow) {
  TestApp t;
  seed_export_data(t);
  const fs::path folder = t.chosen_dir() / "a-folder";
  fs::create_directory(folder);
  const fs::path live = t.data_dir() / "ombrelin-offline.db";
  // The live database file's inode and size before the attempts. Both must be unchanged
  // afterwards, showing that no attempt replaced or wrote over the file.
  struct stat before {};
  ::stat(live.c_str(), &before);

  struct Case {
    std::string path;
    std::string starts_with;
  };
  // A target in a missing folder and a target that is a folder fail as file errors. The database
  // file, its -wal, -shm and -journal companions, and a path that reaches the database through a
  // "." segment are each refused as the program's own.
  const Case cases[] = {
      {(t.chosen_dir() / "missing" / "export.zip").string(), "File error: "},
      {folder.string(), "File error: "},
      {live.string(), "This file belongs to the program's own database."},
      {live.string() + "-wal", "This file belongs to the program's own database."},
      {live.string() + "-shm", "This file belongs to the program's own database."},
      {live.string() + "-journal", "This file belongs to the program's own database."},
      {(t.data_dir() / "." / "ombrelin-offline.db").string(), "This file belongs to the program's own database."},
  };
  for (const auto& c : cases) {
    auto text = t.err("export_data", {{"path", c.path}});
    EXPECT_EQ(text.rfind(c.starts_with, 0), 0u) << c.path << ": " << text;
  }
  EXPECT_TRUE(fs::is_directory(folder));
  // Refusing the -journal target must not have created that file.
  EXPECT_FALSE(fs::exists(live.string() + "-journal"));
  struct stat after {};
  ::stat(live.c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_size, after.st_size);
  auto conn = t.db();
  // No refused export leaves an EXPORT audit row, and the database still passes SQLite's integrity
  // check.
  EXPECT_EQ(db::scalar_integer(*conn, "SELECT COUNT(*) FROM audit_log WHERE action = 'EXPORT'"), 0);
  auto check = db::query_row(*conn, "PRAGMA integrity_check");
  EXPECT_EQ(db::text(check, 0), "ok");
}

TEST(ExportData, OnlyTheOwnerExportsAFinishedGym) {
  TestApp t;
  const std::string target = (t.chosen_dir() / "export.zip").string();
  // The checks run in this order: session first, then the OWNER role, then finished setup.
  EXPECT_EQ(t.err("export_data", {{"path", target}}), "Please sign in again.");
  t.sign_in_as("MANAGER");
  EXPECT_EQ(t.err("export_data", {{"path", target}}), "You do not have permission to do this.");
  t.sign_in_as("OWNER");
  {
    auto conn = t.db();
    // Foreign keys are off only for this delete, so the branch row can be removed, leaving the gym
    // without a branch and its setup unfinished.
    conn->exec("PRAGMA foreign_keys = OFF; DELETE FROM branch; PRAGMA foreign_keys = ON;");
  }
  EXPECT_EQ(t.err("export_data", {{"path", target}}), "Finish the gym setup first.");
  // A refused export creates no file.
  EXPECT_FALSE(fs::exists(target));
}

namespace {

// The text with every occurrence of `from` replaced.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // Searching again from just past the inserted text stops a replacement that contains from from
  // being replaced again. replaced("aXa", "a", "ab") finds a at 0 and gives "abXa". It resumes at
  // 2, finds a at 3 and returns "abXab".
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

TEST(ExportData, ArchiveHoldsWhatTheExportWroteBeforeItWasStreamed) {
  TestApp t;
  load_fixture_gym(t);
  const fs::path target = t.chosen_dir() / "export.zip";
  auto result = t.ok("export_data", {{"path", target.string()}});
  // A stored archive of the same fixture gym. The new export must match it entry for entry in
  // name, method, time and bytes.
  const auto reference = read_archive(fs::path(OMBRELIN_TEST_FIXTURES) / "export_gym.zip");
  const auto entries = read_archive(target);

  ASSERT_EQ(entries.size(), reference.size());
  // The reference manifest is the last entry. Its exportId, exportedAt and schemaVersion are
  // swapped for this export's values before the byte comparison.
  const auto old_manifest = json::parse(reference.back().data);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, reference[i].name);
    EXPECT_EQ(entries[i].method, reference[i].method) << entries[i].name;
    EXPECT_EQ(entries[i].mtime, reference[i].mtime) << entries[i].name;
    std::string expected = reference[i].data;
    if (reference[i].name == "manifest.json") {
      // Only the export's own id and time differ from one export to the next.
      expected = replaced(expected, old_manifest["exportId"].get<std::string>(), result["exportId"].get<std::string>());
      expected = replaced(expected, old_manifest["exportedAt"].get<std::string>(),
                          json::parse(entries[i].data)["exportedAt"].get<std::string>());
      // The data files are the same whichever schema version wrote them.
      expected = replaced(expected, "\"schemaVersion\": " + old_manifest["schemaVersion"].dump(),
                          "\"schemaVersion\": " + std::to_string(db::kSchemaVersion));
    }
    // EXPECT_TRUE keeps the two possibly large texts out of the failure message, which shows only
    // the entry name.
    EXPECT_TRUE(entries[i].data == expected) << entries[i].name << " differs";
  }
  // Each table's count in the answer equals the row count the reference manifest recorded.
  for (const auto& file : old_manifest["files"]) {
    EXPECT_EQ(result["counts"][file["table"].get<std::string>()], file["rows"]) << file["table"];
  }
}

TEST(ExportData, NeitherTheReadNorTheAnswerWaitsForTheWriter) {
  TestApp t;
  load_fixture_gym(t);
  const fs::path target = t.chosen_dir() / "export.zip";
  std::future<Answer> call;
  // Set while the handle is still held, so it records whether the export answered before the
  // writer was free.
  bool answered_while_held = false;
  {
    // A terminal's upload holds the writer: the archive is written and the
    // export answers all the same; only its audit row waits.
    auto held = t.db();
    // The export runs on its own thread because this thread holds the database handle until the
    // block ends.
    call = std::async(std::launch::async, [&] { return t.call("export_data", {{"path", target.string()}}); });
    answered_while_held = call.wait_for(kHangGuard) == std::future_status::ready;
  }
  EXPECT_TRUE(answered_while_held);
  const Answer answer = call.get();
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(read_archive(target).size(), 20u);
  const std::string export_id = json::parse(answer.json)["exportId"];
  // The handle has been released, so the queued audit row can now be written. The test polls for
  // it instead of reading once.
  EXPECT_TRUE(wait_until([&] {
    return count_rows(t, "SELECT COUNT(*) FROM audit_log WHERE action = 'EXPORT' AND entity_id = '" + export_id +
                             "'") == 1;
  }));
}

// Returns once everything queued on the writer's thread before it has run.
void drain_writer(TestApp& t) {
  // ASSERT_EQ returns from this helper on timeout, failing the test rather than blocking forever.
  std::promise<void> reached;
  auto drained = reached.get_future();
  boost::asio::post(t.app().db_workers().writer(), [&reached] { reached.set_value(); });
  ASSERT_EQ(drained.wait_for(kHangGuard), std::future_status::ready);
}

TEST(ExportData, WithTheWriterFreeTheAuditRowIsWrittenOnce) {
  TestApp t;
  load_fixture_gym(t);
  const fs::path target = t.chosen_dir() / "export.zip";
  const std::string export_id = t.ok("export_data", {{"path", target.string()}})["exportId"];
  // Counts the EXPORT audit rows carrying this export's id only.
  const std::string rows = "SELECT COUNT(*) FROM audit_log WHERE action = 'EXPORT' AND entity_id = '" + export_id + "'";
  // Nothing held the writer: the row was written before the answer...
  EXPECT_EQ(count_rows(t, rows), 1);
  // ...and nothing was left queued to write it again.
  drain_writer(t);
  EXPECT_EQ(count_rows(t, rows), 1);
}

TEST(ExportData, AnAuditRowStillWaitingAtQuitIsWrittenBeforeTheProgramEnds) {
  TestApp t;
  load_fixture_gym(t);
  const fs::path target = t.chosen_dir() / "export.zip";
  // A write ahead of the row on the writer's thread, still running when the
  // program quits: the quit drops what waits behind it.
  std::promise<void> let_go;
  // A copy of the shared_future goes into the posted task, so the blocker holds what it waits on
  // independently of this scope.
  std::shared_future<void> released = let_go.get_future().share();
  // This blocker is posted to the writer's queue first, so the audit row the export queues lands
  // behind it.
  boost::asio::post(t.app().db_workers().writer(), [released] { released.wait(); });
  std::string export_id;
  {
    // Holding the handle during the call makes the export answer without writing its audit row,
    // leaving the row queued, as the held-writer test above shows.
    auto held = t.db();
    auto call = std::async(std::launch::async, [&] { return t.call("export_data", {{"path", target.string()}}); });
    ASSERT_EQ(call.wait_for(kHangGuard), std::future_status::ready);
    const Answer answer = call.get();
    ASSERT_TRUE(answer.ok) << answer.json;
    export_id = json::parse(answer.json)["exportId"];
  }
  // Shutdown runs on another thread, since it cannot finish while the blocker still occupies the
  // writer.
  auto quitting = std::async(std::launch::async, [&] { t.app().shutdown(); });
  // The write ahead ends only once the quit has stopped the writer's queue;
  // before that, the row would simply run in its turn.
  const bool queue_stopped = wait_until([&] { return t.app().db_workers().stopped(); }, kHangGuard);
  // Released before the assertion, so even a failed wait lets the blocker finish and the shutdown
  // return.
  let_go.set_value();
  ASSERT_TRUE(queue_stopped);
  ASSERT_EQ(quitting.wait_for(kHangGuard), std::future_status::ready);
  // Exactly one row after shutdown: the waiting row was written even though the quit stopped the
  // queue.
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM audit_log WHERE action = 'EXPORT' AND entity_id = '" + export_id + "'"),
            1);
}

TEST(ExportData, AnAuditRowThatCannotBeWrittenLeavesTheArchive) {
  // Each case runs on a fresh app whose audit_log refuses every insert, once with the writer free
  // and once with it held.
  const struct {
    const char* name;
    bool writer_held;
    std::optional<std::string> error;
  } cases[] = {
      // The writer free: the row is written before the answer, which carries its failure.
      {"writer free", false, "Database error: no audit today"},
      // The writer held: the export has answered; the failure goes to the error stream.
      {"writer held", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp t;
    load_fixture_gym(t);
    {
      auto conn = t.db();
      // The trigger is created in its own block, so its handle is released before the export
      // starts.
      conn->exec("CREATE TRIGGER no_audit BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT, 'no audit today'); END");
    }
    const fs::path target = t.chosen_dir() / "export.zip";
    // stderr is captured before the call so a deferred audit failure is caught. It is read only
    // after logout, which runs behind the row on the writer's thread.
    testing::internal::CaptureStderr();
    Answer answer;
    {
      // Held only in the held case, and reset once the export has answered so the queued row can
      // run and fail.
      std::optional<db::DbHandle::Locked> held;
      if (c.writer_held) held.emplace(t.db());
      auto call = std::async(std::launch::async, [&] { return t.call("export_data", {{"path", target.string()}}); });
      EXPECT_EQ(call.wait_for(kHangGuard), std::future_status::ready);
      held.reset();
      answer = call.get();
    }
    // A write called after it runs after its row on the writer's thread.
    t.ok("logout");
    const std::string errors = testing::internal::GetCapturedStderr();
    // The answer fails only when the row was written before answering, and then it carries the
    // database message.
    EXPECT_EQ(answer.ok, !c.error) << answer.json;
    if (c.error) {
      EXPECT_EQ(json::parse(answer.json), *c.error);
    }
    EXPECT_EQ(errors.find("Could not record the export in the audit log: Database error: no audit today") !=
                  std::string::npos,
              c.writer_held)
        << errors;
    // In both cases the archive is complete and no EXPORT row exists.
    EXPECT_EQ(read_archive(target).size(), 20u);
    EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM audit_log WHERE action = 'EXPORT'"), 0);
  }
}

TEST(ExportData, ATableThatCannotBeReadLeavesNoArchive) {
  TestApp t;
  load_fixture_gym(t);
  {
    auto conn = t.db();
    conn->exec("DROP TABLE payslips");
  }
  const fs::path target = t.chosen_dir() / "export.zip";
  // With payslips dropped, that table's read fails and the error names it.
  EXPECT_EQ(t.err("export_data", {{"path", target.string()}}), "Database error: no such table: payslips");
  EXPECT_FALSE(fs::exists(target));
  // No file whose name contains export.zip is left, so no partly written or working copy survives.
  for (const auto& entry : fs::directory_iterator(t.chosen_dir())) {
    EXPECT_EQ(entry.path().filename().string().find("export.zip"), std::string::npos) << entry.path();
  }
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM audit_log WHERE action = 'EXPORT'"), 0);
}

TEST(ExportData, MemoryStaysFlatWhateverTheTableSize) {
  TestApp t;
  load_fixture_gym(t);
  {
    // 2,000 members with 48 KiB of notes each: about 96 MiB of JSON.
    auto conn = t.db();
    // printf('%.*c', 49152, 'n') repeats n 49152 times, so 2,000 rows give about 96,000 KiB of
    // notes.
    conn->exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
        "INSERT INTO members(id, tenant_id, branch_id, member_code, full_name, notes, status, joined_at, created_at, "
        "updated_at) SELECT printf('big-%04d', i), 't-0001', 'b-0001', printf('B%04d', i), 'Big', "
        "printf('%.*c', 49152, 'n'), 'ACTIVE', '2024-01-01', '2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z' FROM n");
  }
  // ru_maxrss is the process's peak resident size, in KiB on Linux, so only a rise in the peak
  // during the export shows up.
  const auto peak_kib = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
  };
  // Taken after the insert, so the memory used for seeding is already in the baseline.
  const long before = peak_kib();
  const fs::path target = t.chosen_dir() / "export.zip";
  auto result = t.ok("export_data", {{"path", target.string()}});
  // 2,003 members: the 2,000 inserted plus the fixture's own.
  EXPECT_EQ(result["counts"]["members"], 2003);
  // The peak may grow by less than 32 MiB, about a third of the notes' size, so the export cannot
  // be holding a whole table in memory.
  EXPECT_LT(peak_kib() - before, 32 * 1024) << "the export's peak grew by KiB";
}
