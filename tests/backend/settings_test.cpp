/*
 * Drives the update_settings and get_settings commands through TestApp and checks what they
 * refuse, what they store and what they trigger. Each test builds a fresh app, signs in with a
 * role, and sends variants of one complete record made by valid_settings and edited by with.
 * Results are read back in several ways: through get_settings, app_meta, the tenant and branch
 * rows, the count of settings audit rows, and the gateway's generation counter. The tests expect
 * that counter to rise by one when the port changes. A refused save is expected to add no audit
 * row, so the audit count also shows that nothing was written.
 */
#include <gtest/gtest.h>

#include "db/meta.hpp"
#include "support/gym_fixture.hpp"
#include "support/terminal_simulator.hpp"
#include "support/test_app.hpp"

using namespace ombrelin;
using nlohmann::json;
using testing_support::TestApp;

namespace {

// A complete record that passes every check. Its gatewayPort of 3000 equals the port the app holds
// at the start of each test, so saving the record unchanged restarts nothing.
json valid_settings() {
  return {{"gymName", "Iron Temple"},
          {"ownerName", "Nimal Perera"},
          {"email", "desk@iron.example"},
          {"phone", "+94 77 123 4567"},
          {"address", "12 Galle Road"},
          {"currency", "LKR"},
          {"branchName", "Main branch"},
          {"timezone", "Asia/Colombo"},
          {"gatewayPort", 3000},
          {"duplicateWindowMinutes", 2},
          {"allowManualCheckin", true}};
}

// Takes the record by value, so each call edits its own copy. Calls can be nested to change two
// fields, as in with(with(r, a, x), b, y).
json with(json base, const std::string& key, json value) {
  base[key] = std::move(value);
  return base;
}

// The gateway state is guarded by its mutex, so the lock is held while the counter is read.
uint64_t gateway_generation(TestApp& t) {
  std::lock_guard lock(t.state().gateway->mutex);
  return t.state().gateway->generation;
}

// Counts only plain settings-update entries, those with no entity id and no details. Each accepted
// save adds one: six accepted saves give 6, and a refused save leaves the count unchanged.
int64_t settings_audit_rows(TestApp& t) {
  auto conn = t.db();
  return db::scalar_integer(*conn,
                            "SELECT COUNT(*) FROM audit_log WHERE action = 'UPDATE' AND entity = 'settings' "
                            "AND entity_id IS NULL AND details IS NULL");
}

}  // namespace

// Each case breaks one or more of the three checks. The last two cases break two checks at once,
// which shows the name is checked before the port and the port before the window. ' A ' trims to
// one character and is refused, while ' Ab ' passes in the next test, so a name needs two
// characters after trimming.
TEST(GymSettings, ChecksRunInOrderNamePortWindow) {
  TestApp t;
  t.sign_in_as("OWNER");
  struct Case {
    json input;
    const char* message;
  };
  const Case cases[] = {
      {with(valid_settings(), "gymName", " A "), "Enter the gym name."},
      {with(valid_settings(), "gymName", "   "), "Enter the gym name."},
      {with(valid_settings(), "gatewayPort", 1023), "Choose a gateway port of 1024 or higher."},
      {with(valid_settings(), "gatewayPort", 0), "Choose a gateway port of 1024 or higher."},
      {with(valid_settings(), "duplicateWindowMinutes", 61),
       "The repeat-scan window must be between 0 and 60 minutes."},
      {with(valid_settings(), "duplicateWindowMinutes", -1),
       "The repeat-scan window must be between 0 and 60 minutes."},
      {with(with(valid_settings(), "gymName", "A"), "gatewayPort", 80), "Enter the gym name."},
      {with(with(valid_settings(), "gatewayPort", 80), "duplicateWindowMinutes", 99),
       "Choose a gateway port of 1024 or higher."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t.err("update_settings", {{"input", c.input}}), c.message) << c.input.dump();
  }
  // No refused save writes an audit row or renames the tenant, which keeps the name it was given
  // when the fixture set up the app.
  EXPECT_EQ(settings_audit_rows(t), 0);
  auto conn = t.db();
  EXPECT_EQ(db::scalar_integer(*conn, "SELECT COUNT(*) FROM tenant WHERE name = 'Iron Temple'"), 1);
}

// A manager may save too. Each value sits exactly on an edge of its range: ports 1024 and 65535,
// windows 0 and 60, and a two-character name after trimming. Every one is saved and audited, six
// in all.
TEST(GymSettings, BoundaryValuesAreAccepted) {
  TestApp t;
  t.sign_in_as("MANAGER");
  const json accepted[] = {
      with(valid_settings(), "gatewayPort", 1024),   with(valid_settings(), "gatewayPort", 65535),
      with(valid_settings(), "duplicateWindowMinutes", 0), with(valid_settings(), "duplicateWindowMinutes", 60),
      with(valid_settings(), "gymName", " Ab "),     with(valid_settings(), "gymName", "\xe5\xa1\xb2"),
  };
  for (const auto& input : accepted) t.ok("update_settings", {{"input", input}});
  EXPECT_EQ(settings_audit_rows(t), 6);
}

// These values cannot be read into the command's record at all, so the argument decoder answers
// with its own text naming the field. 70000 does not fit an unsigned 16-bit port, 1.5 is not an
// integer, and timezone is a required field.
TEST(GymSettings, MalformedRecordNeverReachesTheCommand) {
  TestApp t;
  t.sign_in_as("OWNER");
  EXPECT_EQ(t.err("update_settings", {{"input", with(valid_settings(), "gatewayPort", 70000)}}),
            "invalid args `input` for command `update_settings`: invalid value: integer `70000`, expected u16");
  EXPECT_EQ(t.err("update_settings", {{"input", with(valid_settings(), "duplicateWindowMinutes", 1.5)}}),
            "invalid args `input` for command `update_settings`: invalid type: floating point `1.5`, expected i64");
  auto missing = valid_settings();
  missing.erase("timezone");
  EXPECT_EQ(t.err("update_settings", {{"input", missing}}),
            "invalid args `input` for command `update_settings`: missing field `timezone`");
}

// Blank, empty, null and absent optional texts all come back as null, yet a blank branch name
// comes back as an empty string. The currency sent is ignored and the stored one stays. The
// settings kept in app_meta are stored as text, with '0' for false.
TEST(GymSettings, StoresTrimmedValuesAndIgnoresCurrency) {
  TestApp t;
  t.sign_in_as("OWNER");
  auto input = valid_settings();
  input["gymName"] = "  Iron Temple Gym  ";
  input["ownerName"] = "";
  input["email"] = "   ";
  input["phone"] = nullptr;
  input.erase("address");
  input["currency"] = "USD";
  input["branchName"] = "   ";
  input["timezone"] = " Asia/Colombo ";
  input["duplicateWindowMinutes"] = 5;
  input["allowManualCheckin"] = false;
  t.ok("update_settings", {{"input", input}});

  auto settings = t.ok("get_settings");
  EXPECT_EQ(settings["gymName"], "Iron Temple Gym");
  EXPECT_TRUE(settings["ownerName"].is_null());
  EXPECT_TRUE(settings["email"].is_null());
  EXPECT_TRUE(settings["phone"].is_null());
  EXPECT_TRUE(settings["address"].is_null());
  EXPECT_EQ(settings["currency"], "LKR");
  EXPECT_EQ(settings["branchName"], "");
  EXPECT_EQ(settings["timezone"], "Asia/Colombo");
  EXPECT_EQ(settings["duplicateWindowMinutes"], 5);
  EXPECT_EQ(settings["allowManualCheckin"], false);

  auto conn = t.db();
  EXPECT_EQ(read_app_meta(*conn, "allow_manual_checkin"), "0");
  EXPECT_EQ(read_app_meta(*conn, "duplicate_scan_window_minutes"), "5");
  EXPECT_EQ(read_app_meta(*conn, "gateway_port"), "3000");
  // The blank phone and the missing address also leave the branch row's copies null.
  EXPECT_EQ(db::scalar_integer(*conn, "SELECT COUNT(*) FROM branch WHERE phone IS NULL AND address IS NULL"), 1);
}

// The trimmed phone and address are written to both the tenant row and the branch row, so ' 011 '
// reads back as '011' from each.
TEST(GymSettings, PhoneAndAddressGoToBothRows) {
  TestApp t;
  t.sign_in_as("OWNER");
  t.ok("update_settings", {{"input", with(with(valid_settings(), "phone", " 011 "), "address", " 1 Lane ")}});
  auto conn = t.db();
  auto row = db::query_row(*conn, "SELECT t.phone, t.address, b.phone, b.address FROM tenant t, branch b");
  EXPECT_EQ(db::text(row, 0), "011");
  EXPECT_EQ(db::text(row, 1), "1 Lane");
  EXPECT_EQ(db::text(row, 2), "011");
  EXPECT_EQ(db::text(row, 3), "1 Lane");
}

// A save restarts the gateway only when the saved port differs from the stored one. A name change
// and a repeat of 3100 leave the generation alone; only the first move to 3100 adds one. All three
// saves are still audited.
TEST(GymSettings, GatewayRestartsOnlyWhenThePortChanges) {
  TestApp t;
  t.sign_in_as("OWNER");
  const auto before = gateway_generation(t);
  t.ok("update_settings", {{"input", with(valid_settings(), "gymName", "Other name")}});
  EXPECT_EQ(gateway_generation(t), before);

  t.ok("update_settings", {{"input", with(valid_settings(), "gatewayPort", 3100)}});
  EXPECT_EQ(gateway_generation(t), before + 1);
  t.ok("update_settings", {{"input", with(valid_settings(), "gatewayPort", 3100)}});
  EXPECT_EQ(gateway_generation(t), before + 1);
  EXPECT_EQ(settings_audit_rows(t), 3);
}

// Runs a real gateway. start_gateway returns the port it listens on and free_loopback_port picks
// another; the ASSERT stops the test if the two happen to coincide.
TEST(GymSettings, ChangedPortIsServedAndTheOldOneLetGo) {
  using testing_support::terminal_request;
  TestApp t;
  const uint16_t old_port = testing_support::start_gateway(t);
  t.sign_in_as("OWNER");
  const uint16_t new_port = testing_support::free_loopback_port();
  ASSERT_NE(new_port, old_port);

  t.ok("update_settings", {{"input", with(valid_settings(), "gatewayPort", new_port)}});
  // The switch is not immediate, so both checks poll with wait_until, bounded by kHangGuard. The
  // new port must answer the health request with OK, and the old port must stop answering.
  EXPECT_TRUE(testing_support::wait_until([&] { return terminal_request(new_port, "GET", "/health").body == "OK"; },
                                          testing_support::kHangGuard));
  EXPECT_TRUE(testing_support::wait_until([&] { return !terminal_request(old_port, "GET", "/health").answered; },
                                          testing_support::kHangGuard));
  // The status the app reports follows the new port, and the save is audited once.
  EXPECT_EQ(testing_support::gateway_status(t).port, new_port);
  EXPECT_EQ(settings_audit_rows(t), 1);

  // Saving the same port again keeps the instance that serves it.
  const auto generation = gateway_generation(t);
  t.ok("update_settings", {{"input", with(valid_settings(), "gatewayPort", new_port)}});
  EXPECT_EQ(gateway_generation(t), generation);
  EXPECT_EQ(terminal_request(new_port, "GET", "/health").body, "OK");
}

// With the gateway_port entry deleted, saving port 3000 does not restart the gateway, so a missing
// entry is taken as 3000.
TEST(GymSettings, MissingStoredPortCountsAsTheDefault) {
  TestApp t;
  t.sign_in_as("OWNER");
  {
    auto conn = t.db();
    db::execute(*conn, "DELETE FROM app_meta WHERE key = 'gateway_port'");
  }
  const auto before = gateway_generation(t);
  t.ok("update_settings", {{"input", valid_settings()}});
  EXPECT_EQ(gateway_generation(t), before);
}

// The readers return what is stored without applying the save checks. 'yes' reads as true and '-4'
// reads back as -4, even though a save of -4 is refused. A front-desk user may read the settings;
// the save needs an owner.
TEST(GymSettings, StoredValuesReadBackThroughTheirReaders) {
  TestApp t;
  t.sign_in_as("FRONT_DESK");
  {
    auto conn = t.db();
    set_app_meta(*conn, "allow_manual_checkin", "yes");
    set_app_meta(*conn, "duplicate_scan_window_minutes", "-4");
  }
  auto settings = t.ok("get_settings");
  EXPECT_EQ(settings["allowManualCheckin"], true);
  EXPECT_EQ(settings["duplicateWindowMinutes"], -4);

  t.sign_in_as("OWNER");
  EXPECT_EQ(t.err("update_settings", {{"input", with(valid_settings(), "duplicateWindowMinutes", -4)}}),
            "The repeat-scan window must be between 0 and 60 minutes.");
}

// Without a session the answer asks the user to sign in again, while trainers and front desk are
// refused for permission. Neither kind of refusal is audited.
TEST(GymSettings, OnlyOwnersAndManagersSave) {
  TestApp t;
  EXPECT_EQ(t.err("update_settings", {{"input", valid_settings()}}), "Please sign in again.");
  for (const char* role : {"TRAINER", "FRONT_DESK"}) {
    t.sign_in_as(role);
    EXPECT_EQ(t.err("update_settings", {{"input", valid_settings()}}), "You do not have permission to do this.");
  }
  EXPECT_EQ(settings_audit_rows(t), 0);
}
