// The command error, the data folder, the settings store and counters, and
// the shared helpers for ids, times and optional texts.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include <boost/json.hpp>
#include <nlohmann/json.hpp>

#include "app/data_dir.hpp"
#include "core/arena_json.hpp"
#include "core/error.hpp"
#include "db/gym.hpp"
#include "core/ids.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "db/meta.hpp"
#include "support/test_app.hpp"

using namespace ombrelin;
using testing_support::TempDir;
using testing_support::TestApp;

// Each case pairs one factory with the display text the user sees, the debug text and whether it
// carries a source. In the cases shown, msg, unauthenticated and forbidden carry none, and the
// library-backed kinds (db, io, json, zip, shell) do.
TEST(AppError, DisplayAndDebugTextsPerVariant) {
  struct Case {
    AppError error;
    const char* display;
    const char* debug;
    bool has_source;
  };
  const Case cases[] = {
      {AppError::msg("Member not found."), "Member not found.", "Msg(\"Member not found.\")", false},
      {AppError::unauthenticated(), "Please sign in again.", "Unauthenticated", false},
      {AppError::forbidden(), "You do not have permission to do this.", "Forbidden", false},
      {AppError::db("Query returned no rows"), "Database error: Query returned no rows", "Db(Query returned no rows)", true},
      {AppError::io("No such file"), "File error: No such file", "Io(No such file)", true},
      {AppError::json("bad"), "Data error: bad", "Json(bad)", true},
      {AppError::zip("bad zip"), "Archive error: bad zip", "Zip(bad zip)", true},
      {AppError::shell("no window"), "Application error: no window", "Shell(no window)", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
    // The display text is streamed so a failing row names its case.
    EXPECT_EQ(c.error.has_source(), c.has_source) << c.display;
  }
  // The page gets the display text as one JSON string, nothing added.
  EXPECT_EQ(error_to_ui_text(AppError::msg("Say \"hi\".")), "\"Say \\\"hi\\\".\"");
}

// convert runs the lambda and turns whatever it throws into an AppError through
// current_exception_as_app_error. If nothing is thrown it returns a Msg error, so the kind checks
// below fail instead of passing by accident.
TEST(AppError, LibraryFailuresConvertToTheirVariant) {
  auto convert = [](auto thrower) {
    try {
      thrower();
    } catch (...) {
      return current_exception_as_app_error();
    }
    return AppError::msg("nothing thrown");
  };
  TempDir dir;
  // A real SQLite file in a temp folder makes the library write its own message, so "no such
  // table: missing_table" has to come through after the "Database error: " prefix.
  db::Connection conn((dir / "x.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  auto db_error = convert([&] { conn.exec("SELECT * FROM missing_table"); });
  EXPECT_EQ(db_error.kind(), AppError::Kind::Db);
  EXPECT_EQ(db_error.display(), "Database error: no such table: missing_table");
  // std::filesystem::file_size on an absent path throws filesystem_error, which must map to Io.
  auto io_error = convert([&] { return std::filesystem::file_size(dir / "absent"); });
  EXPECT_EQ(io_error.kind(), AppError::Kind::Io);
  // An unclosed brace makes nlohmann::json::parse throw, which must map to Json.
  auto json_error = convert([] { return nlohmann::json::parse("{"); });
  EXPECT_EQ(json_error.kind(), AppError::Kind::Json);
  // "SELECT 1 WHERE 0" yields zero rows. query_row's failure must read exactly like
  // AppError::db("Query returned no rows") in the table above.
  auto no_rows = convert([&] { db::query_row(conn, "SELECT 1 WHERE 0"); });
  EXPECT_EQ(no_rows.display(), "Database error: Query returned no rows");
}

// Of the four combinations, only an empty primary beside a legacy folder that holds the database
// picks legacy. Each case gets a fresh TempDir so files from one case cannot sway the next.
TEST(DataFolder, PrimaryUnlessOnlyTheLegacySiblingHoldsADatabase) {
  struct Case {
    bool primary_has_db;
    bool legacy_has_db;
    bool expect_legacy;
  };
  const Case cases[] = {{false, true, true}, {true, true, false}, {false, false, false}, {true, false, false}};
  for (const auto& c : cases) {
    TempDir root;
    const auto primary = root / "share" / kAppId;
    const auto legacy = root / "share" / kLegacyAppId;
    auto make_db = [](const std::filesystem::path& folder) {
      std::filesystem::create_directories(folder);
      // The file holds two bytes of text, so the choice is checked against the file being present,
      // not against it being a valid database.
      std::ofstream(folder / "ombrelin-offline.db") << "db";
    };
    if (c.primary_has_db) make_db(primary);
    if (c.legacy_has_db) make_db(legacy);
    const auto chosen = choose_data_dir(primary);
    EXPECT_EQ(chosen, c.expect_legacy ? legacy : primary);
    // In the case where neither folder exists, the chosen primary must still exist afterwards, so
    // choose_data_dir creates it.
    EXPECT_TRUE(std::filesystem::is_directory(chosen));
    // Nothing is copied between the two.
    if (!c.primary_has_db) {
      EXPECT_FALSE(std::filesystem::exists(primary / "ombrelin-offline.db"));
    }
  }
}

TEST(DataFolder, FollowsXdgDataHome) {
  // The previous value is copied into a string because a later setenv may invalidate the pointer
  // getenv returned. An unset variable is unset again afterwards, not left set to empty.
  const char* saved = std::getenv("XDG_DATA_HOME");
  std::string previous = saved ? saved : "";
  setenv("XDG_DATA_HOME", "/tmp/xdg-test-home", 1);
  EXPECT_EQ(primary_data_dir(), std::filesystem::path("/tmp/xdg-test-home") / kAppId);
  if (saved) setenv("XDG_DATA_HOME", previous.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
}

TEST(SettingsStore, ReadsWritesAndOverwrites) {
  TestApp t;
  auto conn = t.db();
  // A key never written reads as nullopt. The second write must replace the first, not fail or add
  // a second value.
  EXPECT_EQ(read_app_meta(*conn, "never_written"), std::nullopt);
  set_app_meta(*conn, "k", "one");
  set_app_meta(*conn, "k", "two");
  EXPECT_EQ(read_app_meta(*conn, "k"), "two");
}

// next_sequence returns the stored number plus one and writes it back. With nothing stored it
// returns start. "+41" gives 42 and "-5" gives -4. Text that is not a bare signed integer falls
// back to start: padded, empty, "abc", "+-5", or too large for 64 bits. "9007199254740990" gives
// 9007199254740991, which must equal kLargestDrawnNumber.
TEST(SettingsStore, SequenceCountsOnFromWhatIsStored) {
  struct Case {
    std::optional<std::string> stored;
    int64_t start;
    int64_t expected;
  };
  const Case cases[] = {
      {std::nullopt, 1, 1}, {std::nullopt, 10001, 10001}, {"+41", 1, 42}, {"-5", 1, -4}, {"41 ", 1, 1},
      {"", 1, 1},           {"abc", 1, 1},                {" 41", 1, 1},  {"+-5", 1, 1}, {"99999999999999999999", 7, 7},
      {"9007199254740990", 1, kLargestDrawnNumber},
  };
  for (const auto& c : cases) {
    TestApp t;
    auto conn = t.db();
    if (c.stored) set_app_meta(*conn, "member_seq", *c.stored);
    EXPECT_EQ(next_sequence(*conn, "member_seq", c.start), c.expected) << c.stored.value_or("<none>");
    // The value written back is the returned number in plain form, so a stored "+41" becomes "42".
    EXPECT_EQ(read_app_meta(*conn, "member_seq"), std::to_string(c.expected));
  }
}

// When the stored value is already at or past the largest drawn number, the call throws a Msg
// error naming the key. For the 64-bit maximum, adding one would overflow, and it must throw
// instead.
TEST(SettingsStore, SequenceAtItsLargestValueFailsAndWritesNothing) {
  // 2^53 - 1, one past it, and the largest 64-bit value.
  for (const std::string stored : {"9007199254740991", "9007199254740992", "9223372036854775807"}) {
    TestApp t;
    auto conn = t.db();
    set_app_meta(*conn, "receipt_seq", stored);
    try {
      next_sequence(*conn, "receipt_seq", 1);
      FAIL() << "drew past the largest number from " << stored;
    } catch (const AppError& e) {
      EXPECT_EQ(e.kind(), AppError::Kind::Msg);
      EXPECT_EQ(e.display(), "The counter receipt_seq has reached its largest value. Restore a backup or contact support.");
    }
    // The failed draw leaves the stored text exactly as it was, not reset to start.
    EXPECT_EQ(read_app_meta(*conn, "receipt_seq"), stored);
  }
}

// Two rows are written so that a count of two distinct ids shows each call draws a fresh id. The
// 36-character id matches the UUID text form.
TEST(SettingsStore, AuditRowWithoutOptionalPartsStoresNulls) {
  TestApp t;
  auto conn = t.db();
  write_audit(*conn, std::nullopt, "BACKUP", "database", std::nullopt, std::nullopt);
  write_audit(*conn, std::string("u1"), "CREATE", "member", std::string("m1"), std::string("M-0001"));
  auto row = db::query_row(*conn,
                           "SELECT id, user_id, entity_id, details, created_at FROM audit_log WHERE action = 'BACKUP'");
  EXPECT_EQ(db::text(row, 0).size(), 36u);
  // Absent optional parts are stored as NULL, not as empty text, since opt_text reads them as
  // empty optionals.
  EXPECT_FALSE(db::opt_text(row, 1));
  EXPECT_FALSE(db::opt_text(row, 2));
  EXPECT_FALSE(db::opt_text(row, 3));
  // created_at is a UTC stamp with whole seconds and a trailing Z.
  EXPECT_TRUE(std::regex_match(db::text(row, 4), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  EXPECT_EQ(db::scalar_integer(*conn, "SELECT count(DISTINCT id) FROM audit_log"), 2);
}

TEST(SharedHelpers, TextReadInPlaceIsTheCopysTextAndRefusesOtherTypes) {
  TestApp t;
  auto conn = t.db();
  // The columns are plain text, text with an embedded NUL byte, multi-byte UTF-8, empty text, NULL
  // and the integer 7. Columns 0 to 3 must read the same in place as in a copy.
  auto row = db::query_row(*conn, "SELECT 'plain', 'a' || char(0) || 'b', 'Ā 日本', '', NULL, 7");
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(db::text_view(row, i), db::text(row, i)) << i;
    EXPECT_EQ(db::opt_text_view(row, i), db::opt_text(row, i)) << i;
  }
  // Three bytes for 'a', NUL, 'b' show the view uses the stored length rather than stopping at the
  // NUL.
  EXPECT_EQ(db::text_view(row, 1).size(), 3u);
  EXPECT_FALSE(db::opt_text_view(row, 4));
  // For NULL and the integer, the copying read throws, and the in-place read must throw the same
  // display text.
  for (const int i : {4, 5}) {
    std::string copy_error;
    try {
      db::text(row, i);
    } catch (const AppError& e) {
      copy_error = e.display();
    }
    ASSERT_FALSE(copy_error.empty()) << i;
    try {
      db::text_view(row, i);
      ADD_FAILURE() << "column " << i << " read as text";
    } catch (const AppError& e) {
      EXPECT_EQ(e.display(), copy_error);
    }
  }
  // opt_text_view accepts NULL (column 4 above) but still refuses a non-text value.
  EXPECT_THROW(db::opt_text_view(row, 5), AppError);
}

TEST(SharedHelpers, IdsAreVersionFourUuids) {
  // The version nibble must be 4 and the variant nibble one of 8, 9, a or b, in lowercase hex. All
  // 200 ids must be distinct.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto id = new_id();
    EXPECT_TRUE(std::regex_match(id, uuid)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(SharedHelpers, LocalTimesFollowTheTimeZoneAndUtcStampsDoNot) {
  const char* saved = std::getenv("TZ");
  std::string previous = saved ? saved : "";
  setenv("TZ", "UTC", 1);
  const std::string utc_today = local_today();
  const std::string utc_stamp = now_timestamp();
  // A zone fourteen hours ahead: its date differs from UTC's except in the
  // last ten hours of the UTC day, so compare against the date arithmetic.
  setenv("TZ", "Etc/GMT-14", 1);
  const std::string ahead_now = local_now_timestamp();
  const std::string ahead_today = local_today();
  if (saved) setenv("TZ", previous.c_str(), 1);
  else unsetenv("TZ");
  // tzset after restoring TZ makes later code in the process use the original zone again, not the
  // cached one.
  tzset();

  EXPECT_TRUE(std::regex_match(utc_stamp, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  EXPECT_TRUE(std::regex_match(ahead_now, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")));
  EXPECT_EQ(ahead_now.substr(0, 10), ahead_today);
  // The expected values are worked out from the UTC hour. At 12:00 UTC the hour is at least 10, so
  // the ahead zone is on the next day at (12 + 14) % 24 = 2. At 03:00 UTC it is the same day at
  // 17.
  const int utc_hour = std::stoi(utc_stamp.substr(11, 2));
  const std::string expected_ahead =
      utc_hour >= 10 ? format_date(add_days(*parse_date(utc_today), 1)) : utc_today;
  EXPECT_EQ(ahead_today, expected_ahead);
  EXPECT_EQ(std::stoi(ahead_now.substr(11, 2)), (utc_hour + 14) % 24);
}

// Leading and trailing whitespace is trimmed, including the Unicode no-break, ideographic and em
// spaces, while inner spaces are kept. Anything left empty becomes nullopt.
TEST(SharedHelpers, OptionalTextIsTrimmedAndEmptyIsNone) {
  struct Case {
    std::optional<std::string> in;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \t \n", std::nullopt},
      {"  word  ", "word"},
      {"\u00a0\u3000name\u2003", "name"},  // Unicode spaces
      {"two words", "two words"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_optional_text(c.in), c.out) << c.in.value_or("<none>");
}

// Only the exact text "1" marks setup as complete. "true", "11", empty text and padded ones do
// not, and require_setup throws for each.
TEST(SharedHelpers, SetupGuardNeedsExactlyOne) {
  for (const char* value : {"0", "true", "11", "", " 1", "1 "}) {
    TestApp t;
    auto conn = t.db();
    set_app_meta(*conn, "setup_complete", value);
    EXPECT_FALSE(is_setup_complete(*conn)) << value;
    EXPECT_THROW(require_setup(*conn), AppError);
  }
  TestApp t;
  {
    // The connection lives in an inner scope so it is released before seed_gym runs.
    auto conn = t.db();
    EXPECT_FALSE(is_setup_complete(*conn));
    try {
      current_tenant_branch(*conn);
      FAIL();
    } catch (const AppError& e) {
      EXPECT_EQ(e.display(), "Finish the gym setup first.");
    }
  }
  t.seed_gym("Iron Temple", "USD");
  auto conn = t.db();
  EXPECT_TRUE(is_setup_complete(*conn));
  EXPECT_NO_THROW(require_setup(*conn));
  // After seeding, the tenant branch is readable and carries the seeded currency.
  EXPECT_EQ(current_tenant_branch(*conn).currency, "USD");
}

// A long answer may outgrow the memory its thread keeps for it (a gym with
// many staff, a month of theirs); it must still come whole, and a call
// after it on the same thread must start from nothing it left.
TEST(ArenaJson, AnAnswerLargerThanTheThreadsMemoryComesWholeAndTheNextCallStartsAfresh) {
  // Each element is 40 x's plus its index. At 20,000 elements that is roughly 48 bytes each with
  // quotes and a comma, about 960,000 bytes of output. The expected text is built separately with
  // nlohmann so the arena writer is checked against an independent serializer.
  const std::string text(40, 'x');
  const auto rows = [&](int count) {
    return [=](const boost::json::storage_ptr& arena) {
      boost::json::array out(arena);
      for (int i = 0; i < count; ++i) out.emplace_back(boost::json::string_view(text + std::to_string(i)));
      return boost::json::value(std::move(out));
    };
  };
  const auto expected = [&](int count) {
    auto out = nlohmann::json::array();
    for (int i = 0; i < count; ++i) out.push_back(text + std::to_string(i));
    return out.dump();
  };
  // The order is large, small, empty, then large again. The small and empty answers show nothing
  // from the large one carries over, and the repeat shows the thread's memory can serve another
  // oversized answer.
  for (const int count : {20'000, 3, 0, 20'000}) {
    EXPECT_EQ(ombrelin::arena_json::write(rows(count)), expected(count)) << count;
  }
}

// Only YYYY-MM-DD naming a real calendar day parses, and formatting gives back the same text. 2024
// is a leap year, so Feb 29 is accepted there, while 2025-02-29 is refused.
TEST(Dates, OnlyCanonicalRealDatesAreRead) {
  for (const char* good : {"2024-02-29", "2025-12-31", "0001-01-01"}) {
    ASSERT_TRUE(parse_date(good)) << good;
    EXPECT_EQ(format_date(*parse_date(good)), good);
  }
  for (const char* bad : {"2025-3-1", "2025-02-29", "2025-13-01", "2025-00-10", "2025-01-32", " 2025-01-01",
                          "2025-01-01 ", "2025/01/01", "25-01-01", "2025-01-01T00:00:00", "", "abcd-ef-gh"}) {
    EXPECT_FALSE(parse_date(bad)) << bad;
  }
  // January 31 plus one month clamps to the last day of February, which is the 29th in 2024.
  EXPECT_EQ(format_date(add_months_clamped(*parse_date("2024-01-31"), 1)), "2024-02-29");
  EXPECT_EQ(format_date(add_days(*parse_date("2024-12-31"), 1)), "2025-01-01");
}
