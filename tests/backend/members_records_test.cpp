// Member records: creation, editing, status, photo and card codes, through
// the dispatcher as the pages call them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "db/meta.hpp"
#include "backend/gym_fixtures.hpp"
#include "support/temp_dir.hpp"

using namespace ombrelin;
using nlohmann::json;
using testing::MatchesRegex;
using testing_support::TestApp;

namespace {

// sign_in_as returns the user id, which is checked against created_by and each audit entry's user.
struct MemberRecords : ::testing::Test {
  TestApp t;
  std::string actor;
  void SetUp() override { actor = t.sign_in_as("OWNER"); }

  // save_member answers with the member id as a JSON string.
  std::string save(const json& input) { return t.ok("save_member", {{"input", input}}).get<std::string>(); }

  // The column name is spliced into the SQL text, so it takes only the fixed names written in
  // these tests. A NULL column reads as nullopt.
  std::optional<std::string> column(const std::string& id, const std::string& name) {
    auto conn = t.db();
    auto row = db::query_row(*conn, "SELECT " + name + " FROM members WHERE id = ?1", id);
    return db::opt_text(row, 0);
  }
  int64_t count(const std::string& sql) {
    auto conn = t.db();
    return db::scalar_integer(*conn, sql);
  }
  struct Audit {
    std::optional<std::string> user, action, entity, entity_id, details;
  };
  // Orders by rowid, so back() is the newest entry for that entity.
  std::vector<Audit> audit_for(const std::string& entity_id) {
    auto conn = t.db();
    auto s = db::statement(*conn,
                           "SELECT user_id, action, entity, entity_id, details FROM audit_log WHERE entity_id = ?1 "
                           "ORDER BY rowid",
                           entity_id);
    std::vector<Audit> out;
    while (s.executeStep()) {
      out.push_back({db::opt_text(s, 0), db::opt_text(s, 1), db::opt_text(s, 2), db::opt_text(s, 3), db::opt_text(s, 4)});
    }
    return out;
  }
};

}  // namespace

TEST_F(MemberRecords, FirstMemberGetsNumberTrimmedNameTodayAndCardCode) {
  const auto id = save({{"fullName", "  Ann Perera "}, {"phone", " 0771234567 "}});
  // The id is a lower-case version 4 UUID.
  EXPECT_THAT(id, MatchesRegex("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
  EXPECT_EQ(column(id, "member_code"), "M-0001");
  EXPECT_EQ(column(id, "full_name"), "Ann Perera");
  EXPECT_EQ(column(id, "phone"), "0771234567");
  EXPECT_EQ(column(id, "joined_at"), local_today());
  EXPECT_EQ(column(id, "status"), "ACTIVE");
  EXPECT_EQ(column(id, "created_by"), actor);
  EXPECT_EQ(column(id, "email"), std::nullopt);
  EXPECT_THAT(*column(id, "card_code"), MatchesRegex("^MRM-[0-9A-F]{10}$"));
  // On creation, created_at and updated_at hold the same value.
  EXPECT_EQ(column(id, "created_at"), column(id, "updated_at"));

  auto audit = audit_for(id);
  ASSERT_EQ(audit.size(), 1u);  // the card code writes no entry of its own
  EXPECT_EQ(audit[0].action, "CREATE");
  EXPECT_EQ(audit[0].entity, "member");
  EXPECT_EQ(audit[0].details, "M-0001");
  EXPECT_EQ(audit[0].user, actor);

  // Numbers count up and each member gets a distinct card code.
  const auto second = save({{"fullName", "Bo"}});
  EXPECT_EQ(column(second, "member_code"), "M-0002");
  EXPECT_NE(column(second, "card_code"), column(id, "card_code"));
}

// The next number comes from the member_seq counter in app_meta. After 9999 it prints as M-10000:
// four digits is only the minimum width.
TEST_F(MemberRecords, MemberNumbersWidenPastFourDigits) {
  {
    auto conn = t.db();
    set_app_meta(*conn, "member_seq", "9999");
  }
  const auto id = save({{"fullName", "Tenk Member"}});
  EXPECT_EQ(column(id, "member_code"), "M-10000");
}

// The checks run in this order: name, birth date, join date, then phone. A one-letter name is
// refused, "2023-02-30" is not a real date, and non-padded or timed forms are refused. The phone
// is trimmed before the clash check.
TEST_F(MemberRecords, SaveRefusesBadInputInCheckOrderAndWritesNothing) {
  save({{"fullName", "Ann Perera"}, {"phone", "0771234567"}});
  struct Case {
    json input;
    std::string message;
  };
  const Case cases[] = {
      {{{"fullName", " A "}}, "Enter the member's full name."},
      {{{"fullName", "   "}}, "Enter the member's full name."},
      // the name is checked before the dates, the birth date before the join date
      {{{"fullName", "A"}, {"dateOfBirth", "bad"}}, "Enter the member's full name."},
      {{{"fullName", "Cal"}, {"dateOfBirth", "2023-02-30"}}, "Enter the date of birth as YYYY-MM-DD."},
      {{{"fullName", "Cal"}, {"dateOfBirth", "2023-2-3"}}, "Enter the date of birth as YYYY-MM-DD."},
      {{{"fullName", "Cal"}, {"dateOfBirth", "2023-02-03T00:00"}}, "Enter the date of birth as YYYY-MM-DD."},
      {{{"fullName", "Cal"}, {"dateOfBirth", "03/02/2023"}, {"joinedAt", "x"}}, "Enter the date of birth as YYYY-MM-DD."},
      {{{"fullName", "Cal"}, {"joinedAt", "2024-13-01"}}, "Enter the join date as YYYY-MM-DD."},
      {{{"fullName", "Cal"}, {"joinedAt", "2024-1-01"}, {"phone", "0771234567"}}, "Enter the join date as YYYY-MM-DD."},
      {{{"fullName", "Cal"}, {"phone", " 0771234567"}}, "Ann Perera already uses this phone number."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t.err("save_member", {{"input", c.input}}), c.message) << c.input.dump();
  }
  // Refused saves write no member and no audit entry, and they leave member_seq at "1".
  EXPECT_EQ(count("SELECT COUNT(*) FROM members"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 1);
  auto conn = t.db();
  EXPECT_EQ(read_app_meta(*conn, "member_seq"), "1");
}

// The birth date is trimmed, and 2000-02-29 passes as a leap day. A blank birth date is stored as
// NULL, and a blank join date becomes today.
TEST_F(MemberRecords, DatesAreKeptOnlyInTheirCanonicalForm) {
  const auto id = save({{"fullName", "Di"}, {"dateOfBirth", " 2000-02-29 "}, {"joinedAt", "2024-01-05"}});
  EXPECT_EQ(column(id, "date_of_birth"), "2000-02-29");
  EXPECT_EQ(column(id, "joined_at"), "2024-01-05");
  const auto blank = save({{"fullName", "Ed"}, {"dateOfBirth", "  "}, {"joinedAt", ""}});
  EXPECT_EQ(column(blank, "date_of_birth"), std::nullopt);
  EXPECT_EQ(column(blank, "joined_at"), local_today());
}

// Members with no phone or a blank phone never clash with each other, and a member may keep their
// own number on edit.
TEST_F(MemberRecords, PhoneClashesOnlyWithAnotherMembersNumber) {
  const auto ann = save({{"fullName", "Ann"}, {"phone", "0771"}});
  save({{"fullName", "No Phone 1"}});
  save({{"fullName", "No Phone 2"}, {"phone", "  "}});
  // keeping one's own number while editing passes
  save({{"id", ann}, {"fullName", "Ann P"}, {"phone", "0771"}});
  EXPECT_EQ(column(ann, "full_name"), "Ann P");
  // exact text: another format of the same number is not recognised
  save({{"fullName", "Other"}, {"phone", "+94 771"}});
}

// Photo and status are set through their own commands so the test can check that save_member
// leaves them alone.
TEST_F(MemberRecords, UpdateReplacesEveryEditableFieldAndNothingElse) {
  const auto id = save({{"fullName", "Fay"},
                        {"email", "fay@example.com"},
                        {"phone", "0772"},
                        {"gender", "FEMALE"},
                        {"dateOfBirth", "1990-01-01"},
                        {"address", "Colombo"},
                        {"emergencyContact", "Mum"},
                        {"notes", "Knee"},
                        {"joinedAt", "2024-01-01"}});
  t.ok("set_member_photo", {{"id", id}, {"photo", "data:image/png;base64,AAAA"}});
  t.ok("set_member_status", {{"id", id}, {"status", "SUSPENDED"}});
  const auto code = column(id, "card_code");
  const auto created = column(id, "created_at");

  // An update with only a name clears every optional field and resets joined_at to today. The
  // member number, status, photo, card code and created_at stay. The UPDATE audit entry has no
  // details.
  EXPECT_EQ(save({{"id", id}, {"fullName", " Fay Silva "}}), id);
  EXPECT_EQ(column(id, "full_name"), "Fay Silva");
  for (const char* cleared : {"email", "phone", "gender", "date_of_birth", "address", "emergency_contact", "notes"}) {
    EXPECT_EQ(column(id, cleared), std::nullopt) << cleared;
  }
  EXPECT_EQ(column(id, "joined_at"), local_today());
  EXPECT_EQ(column(id, "member_code"), "M-0001");
  EXPECT_EQ(column(id, "status"), "SUSPENDED");
  EXPECT_EQ(column(id, "photo"), "data:image/png;base64,AAAA");
  EXPECT_EQ(column(id, "card_code"), code);
  EXPECT_EQ(column(id, "created_at"), created);
  EXPECT_EQ(audit_for(id).back().action, "UPDATE");
  EXPECT_EQ(audit_for(id).back().details, std::nullopt);

  EXPECT_EQ(t.err("save_member", {{"input", {{"id", "no-such-id"}, {"fullName", "Gus"}}}}), "Member not found.");
}

// The words must match exactly, with no trimming or case folding.
TEST_F(MemberRecords, StatusMustBeOneOfThreeExactWords) {
  const auto id = save({{"fullName", "Hal"}});
  for (const char* bad : {"active", " ACTIVE", "ACTIVE ", "", "DELETED"}) {
    EXPECT_EQ(t.err("set_member_status", {{"id", id}, {"status", bad}}), "Invalid status.") << bad;
  }
  // the status is refused before the member is looked up
  EXPECT_EQ(t.err("set_member_status", {{"id", "nobody"}, {"status", "active"}}), "Invalid status.");
  EXPECT_EQ(t.err("set_member_status", {{"id", "nobody"}, {"status", "SUSPENDED"}}), "Member not found.");

  {
    auto conn = t.db();
    // An old updated_at makes it visible that the status change refreshes the timestamp.
    db::execute(*conn, "UPDATE members SET updated_at = '2000-01-01T00:00:00Z' WHERE id = ?1", id);
  }
  // Setting the same status twice in a row still succeeds. Each change returns null and leaves a
  // CHANGE_STATUS entry whose details hold the new status.
  for (const char* status : {"INACTIVE", "INACTIVE", "ACTIVE"}) {
    EXPECT_TRUE(t.ok("set_member_status", {{"id", id}, {"status", status}}).is_null());
    EXPECT_EQ(column(id, "status"), status);
    EXPECT_EQ(audit_for(id).back().action, "CHANGE_STATUS");
    EXPECT_EQ(audit_for(id).back().details, status);
  }
  EXPECT_NE(column(id, "updated_at"), "2000-01-01T00:00:00Z");
}

TEST_F(MemberRecords, PhotoMustBeASmallJpegPngOrWebpDataUrl) {
  const auto id = save({{"fullName", "Ivy"}});
  const std::string jpeg = "data:image/jpeg;base64,";
  // Builds a JPEG data URL of exactly `total` characters by padding with 'A', so `total` must be
  // at least the prefix length.
  const auto sized = [&](std::size_t total) { return jpeg + std::string(total - jpeg.size(), 'A'); };

  struct Case {
    std::string photo;
    std::string message;
  };
  // The prefix check is case-sensitive ("DATA:" fails), and GIF and empty strings are refused. The
  // size limit counts the whole string, prefix included: 700,001 characters fail.
  const Case refused[] = {
      {"data:image/gif;base64,R0lGOD", "Choose a JPEG, PNG or WebP photo."},
      {"DATA:image/jpeg;base64,AAAA", "Choose a JPEG, PNG or WebP photo."},
      {"", "Choose a JPEG, PNG or WebP photo."},
      {sized(700'001), "That photo is too large. Choose a smaller one."},
  };
  for (const auto& c : refused) EXPECT_EQ(t.err("set_member_photo", {{"id", id}, {"photo", c.photo}}), c.message);
  // both checks come before the member is looked up
  EXPECT_EQ(t.err("set_member_photo", {{"id", "nobody"}, {"photo", "data:image/gif;base64,"}}),
            "Choose a JPEG, PNG or WebP photo.");
  EXPECT_EQ(column(id, "photo"), std::nullopt);

  // Exactly 700,000 characters is accepted and stored whole.
  EXPECT_TRUE(t.ok("set_member_photo", {{"id", id}, {"photo", sized(700'000)}}).is_null());
  EXPECT_EQ(column(id, "photo")->size(), 700'000u);
  EXPECT_EQ(audit_for(id).back().action, "SET_PHOTO");
  t.ok("set_member_photo", {{"id", id}, {"photo", "data:image/webp;base64,UklG"}});

  // Removal looks the member up, so an unknown id fails here, unlike the type check above.
  EXPECT_TRUE(t.ok("set_member_photo", {{"id", id}, {"photo", nullptr}}).is_null());
  EXPECT_EQ(column(id, "photo"), std::nullopt);
  EXPECT_EQ(audit_for(id).back().action, "REMOVE_PHOTO");
  t.ok("set_member_photo", {{"id", id}});  // an absent photo removes it too
  EXPECT_EQ(t.err("set_member_photo", {{"id", "nobody"}, {"photo", nullptr}}), "Member not found.");
}

TEST_F(MemberRecords, ReissuedCardReplacesTheCodeWithoutTouchingTheRecord) {
  const auto id = save({{"fullName", "Jon"}});
  {
    auto conn = t.db();
    // Backdating updated_at shows that a reissue does not touch it.
    db::execute(*conn, "UPDATE members SET updated_at = '2000-01-01T00:00:00Z' WHERE id = ?1", id);
  }
  const auto old_code = *column(id, "card_code");
  // reissue_member_card returns the new code. The old code is then held by no member.
  const auto code = t.ok("reissue_member_card", {{"id", id}}).get<std::string>();
  EXPECT_THAT(code, MatchesRegex("^MRM-[0-9A-F]{10}$"));
  EXPECT_NE(code, old_code);
  EXPECT_EQ(column(id, "card_code"), code);
  EXPECT_EQ(column(id, "updated_at"), "2000-01-01T00:00:00Z");
  EXPECT_EQ(audit_for(id).back().action, "REISSUE_CARD");
  EXPECT_EQ(count("SELECT COUNT(*) FROM members WHERE card_code = '" + old_code + "'"), 0);

  EXPECT_EQ(t.err("reissue_member_card", {{"id", "nobody"}}), "Member not found.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'REISSUE_CARD'"), 1);
}

TEST_F(MemberRecords, CardCodeGivesUpAfterFiveClashes) {
  const auto id = save({{"fullName", "Kim"}});
  const auto old_code = column(id, "card_code");
  {
    // Every new code is refused as a constraint violation, as a held code is.
    auto conn = t.db();
    // The trigger raises the same message as a unique clash on every card_code update. Every
    // attempt therefore clashes and the command gives up, leaving the old code and no audit entry.
    db::execute(*conn,
                "CREATE TRIGGER clash BEFORE UPDATE OF card_code ON members "
                "BEGIN SELECT RAISE(ABORT, 'UNIQUE constraint failed: members.card_code'); END");
  }
  EXPECT_EQ(t.err("reissue_member_card", {{"id", id}}), "Could not create a card code. Try again.");
  EXPECT_EQ(column(id, "card_code"), old_code);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'REISSUE_CARD'"), 0);
}

TEST_F(MemberRecords, CreationWhoseCardStepFailsLeavesNothing) {
  {
    // A failure other than a clash is reported at once, not retried.
    auto conn = t.db();
    // Dropping the table after creating the trigger makes the trigger fail at run time with an
    // error that is not a clash. Because it fires during save_member, the card code is written by
    // an update after the insert.
    db::execute(*conn, "CREATE TABLE gone(x)");
    db::execute(*conn, "CREATE TRIGGER broken BEFORE UPDATE OF card_code ON members BEGIN INSERT INTO gone VALUES (1); END");
    db::execute(*conn, "DROP TABLE gone");
  }
  // The driver error is passed on after "Database error: ". The whole creation is undone: no
  // member, no audit entry, and no member_seq key.
  EXPECT_EQ(t.err("save_member", {{"input", {{"fullName", "Lea"}}}}), "Database error: no such table: main.gone");
  // No member without its code or audit entry, and the number is not used up.
  EXPECT_EQ(count("SELECT COUNT(*) FROM members"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM app_meta WHERE key = 'member_seq'"), 0);
}

// TRAINER may not save members, and FRONT_DESK may not change status or reissue cards.
TEST_F(MemberRecords, RolesSessionSetupAndArgumentsAreCheckedFirst) {
  t.sign_in_as("TRAINER");
  EXPECT_EQ(t.err("save_member", {{"input", {{"fullName", "Max"}}}}), "You do not have permission to do this.");
  t.sign_in_as("FRONT_DESK");
  EXPECT_EQ(t.err("set_member_status", {{"id", "x"}, {"status", "ACTIVE"}}), "You do not have permission to do this.");
  EXPECT_EQ(t.err("reissue_member_card", {{"id", "x"}}), "You do not have permission to do this.");
  t.sign_out();
  EXPECT_EQ(t.err("save_member", {{"input", {{"fullName", "Max"}}}}), "Please sign in again.");
  // These argument errors come back while signed out, so arguments are decoded before the session
  // is checked.
  EXPECT_EQ(t.err("save_member", {{"input", {{"phone", "1"}}}}),
            "invalid args `input` for command `save_member`: missing field `fullName`");
  EXPECT_EQ(t.err("save_member", {{"input", {{"fullName", "Max"}, {"notes", 5}}}}),
            "invalid args `input` for command `save_member`: invalid type: integer `5`, expected a string");

  t.sign_in_as("FRONT_DESK");
  {
    auto conn = t.db();
    // With setup_complete removed, even a FRONT_DESK save is refused and nothing is written.
    db::execute(*conn, "DELETE FROM app_meta WHERE key = 'setup_complete'");
  }
  EXPECT_EQ(t.err("save_member", {{"input", {{"fullName", "A"}}}}), "Finish the gym setup first.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM members"), 0);
}

TEST(MemberRecordsDriver, MemberRecordsWorkThroughTheHeadlessDriver) {
  using gym_fixtures::driver_request;
  testing_support::TempDir dir;
  const std::string data = dir.path().string();
  // Each driver run returns one answer per request, in order, holding either "ok" or "err". A save
  // before setup already fails on the session.
  auto first = gym_fixtures::driver_answers(testing_support::run_driver(
      data, {driver_request("save_member", {{"input", {{"fullName", "Ann"}}}}), gym_fixtures::driver_setup(),
             driver_request("save_member", {{"input", {{"fullName", "  Ann Perera "}, {"phone", "0771234567"}}}}),
             driver_request("save_member", {{"input", {{"fullName", "Bob"}, {"phone", "0771234567"}}}}),
             driver_request("save_member", {{"input", {{"fullName", " A "}}}}),
             driver_request("save_member", {{"input", {{"fullName", "Cal"}, {"dateOfBirth", "2023-02-30"}}}}),
             driver_request("save_member", {{"input", {{"fullName", "Cal"}, {"dateOfBirth", "2023-2-3"}}}}),
             driver_request("save_member", {{"input", {{"fullName", 1}}}})}));
  ASSERT_EQ(first.size(), 8u);
  EXPECT_EQ(first[0]["err"], "Please sign in again.");
  ASSERT_TRUE(first[1].contains("ok")) << first[1].dump();
  // Ann's id is reused in the second run on the same data directory, so the member outlives the
  // first driver process.
  const std::string ann = first[2]["ok"].get<std::string>();
  EXPECT_EQ(first[3]["err"], "Ann Perera already uses this phone number.");
  EXPECT_EQ(first[4]["err"], "Enter the member's full name.");
  EXPECT_EQ(first[5]["err"], "Enter the date of birth as YYYY-MM-DD.");
  EXPECT_EQ(first[6]["err"], "Enter the date of birth as YYYY-MM-DD.");
  EXPECT_EQ(first[7]["err"], "invalid args `input` for command `save_member`: invalid type: integer `1`, expected a string");

  const std::string jpeg = "data:image/jpeg;base64,";
  // The second run signs in first. The answer to list_audit_log is counted but not checked.
  auto second = gym_fixtures::driver_answers(testing_support::run_driver(
      data, {gym_fixtures::driver_login(), driver_request("set_member_status", {{"id", ann}, {"status", "active"}}),
             driver_request("set_member_photo", {{"id", ann}, {"photo", "data:image/gif;base64,R0lG"}}),
             driver_request("set_member_photo", {{"id", ann}, {"photo", jpeg + std::string(700'001 - jpeg.size(), 'A')}}),
             driver_request("set_member_photo", {{"id", ann}, {"photo", jpeg + std::string(700'000 - jpeg.size(), 'A')}}),
             driver_request("reissue_member_card", {{"id", ann}}),
             driver_request("save_member", {{"input", {{"id", "nobody"}, {"fullName", "Gus"}}}}),
             driver_request("list_audit_log", {{"limit", 3}})}));
  ASSERT_EQ(second.size(), 8u);
  ASSERT_TRUE(second[0].contains("ok")) << second[0].dump();
  EXPECT_EQ(second[1]["err"], "Invalid status.");
  EXPECT_EQ(second[2]["err"], "Choose a JPEG, PNG or WebP photo.");
  EXPECT_EQ(second[3]["err"], "That photo is too large. Choose a smaller one.");
  EXPECT_TRUE(second[4]["ok"].is_null()) << second[4].dump();
  EXPECT_THAT(second[5]["ok"].get<std::string>(), MatchesRegex("^MRM-[0-9A-F]{10}$"));
  EXPECT_EQ(second[6]["err"], "Member not found.");
}
