/*
 * Tests password and PIN hashing, plus the staff-account commands: creating accounts, email
 * sign-in, editing accounts, PIN screening and the staff list. Each test builds its own TestApp,
 * so no database state carries from one test to the next. The UsersSignIn and UsersUpdate fixtures
 * seed their accounts in SetUp before every test. The helpers in the anonymous namespace create
 * accounts through the same hash-then-create path the program uses, read single columns and audit
 * rows back as text, and wrap command fields under "input". Several tests measure the process's
 * processor time rather than checking results alone, to show when Argon2 work is skipped or
 * matched.
 */
#include <argon2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include "core/text_limits.hpp"
#include "db/gym.hpp"
#include "state/guards.hpp"
#include "support/test_app.hpp"
#include "users/accounts.hpp"
#include "users/secrets.hpp"

using namespace ombrelin;
using nlohmann::json;
using testing_support::TestApp;

namespace {

// The exact refusal text for any permission failure. Tests compare with equality, so a change to
// the wording in the program must be made here too.
constexpr const char* kForbidden = "You do not have permission to do this.";

// Made with Debian's argon2 command-line tool from the secret "gym-secret"
// and the salt "somesalt123".
const char* const kToolFixtures[] = {
    "$argon2id$v=19$m=64,t=1,p=1$c29tZXNhbHQxMjM$QXsQvmZbMAKeEzi/nm9Fra5bB7+bF/JEawAtNyyy3fE",
    "$argon2i$v=19$m=64,t=2,p=1$c29tZXNhbHQxMjM$A3TfKoNVYvnzABDwuieRl9g2nKopojnqCitSR4C3BaY",
    "$argon2d$v=19$m=64,t=1,p=2$c29tZXNhbHQxMjM$qVGzcS6S97/weH0MwFgEmXZU8rXYczwBONhGcQnzyaw",
    "$argon2i$v=16$m=64,t=1,p=1$c29tZXNhbHQxMjM$qp1mwZuhD7uY+AWKEuzuAsww6Qi7v1HvnbvlyYnXo9s",
    "$argon2id$v=19$m=128,t=3,p=4$c29tZXNhbHQxMjM$50UWXIUfRJNI7NN7gcPKcQ",
    "$argon2d$v=16$m=32,t=1,p=1$c29tZXNhbHQxMjM$ow8Xocm0D5Fm1FcI2nrZEDle3CVjWgaABA7f0Wz7qiEYciJ2v7l6l+5kG74UxLOIV8/"
    "QL8aFyuqxbtk2XT4TFQ",
    "$argon2id$v=19$m=64,t=1,p=1$c29tZXNhbHQxMjM$QdMZCM/VXqzYDw",
};

// Everything add_account needs. An empty pin means the account gets no PIN hash at all.
struct Account {
  std::string role;
  std::string username;
  std::string email;
  std::string password;
  std::optional<std::string> pin;
};

// A real account with hashed secrets, made the way every account is made.
std::string add_account(TestApp& t, const Account& a) {
  // Runs on every call, so a test need not seed the gym first. The fixtures call add_account
  // several times, so seeding runs more than once per TestApp.
  t.seed_gym();
  // Hashing happens before the connection is taken, so the Argon2 work does not hold a connection.
  // The raw password and PIN are still passed on below, alongside their hashes.
  const auto hashes = users::hash_new_secrets(a.password, a.pin);
  auto conn = t.db();
  // The full name is "Staff " plus the username, which is why later tests expect names such as
  // "Staff owner". No phone is given. The returned string is the new account's id.
  return users::create_staff_user(
      *conn, {"Staff " + a.username, a.username, a.email, std::nullopt, a.role, a.password, a.pin}, hashes,
      std::nullopt);
}

// The column name is spliced into the SQL text, so only constant names from the tests go here. A
// NULL comes back as the marker "<null>", so a missing pin_hash can be compared like any other
// string.
std::string column(TestApp& t, const std::string& id, const std::string& name) {
  auto conn = t.db();
  auto row = db::query_row(*conn, "SELECT " + name + " FROM users WHERE id = ?1", id);
  return row.getColumn(0).isNull() ? std::string("<null>") : db::text(row, 0);
}

// Every field is text. NULLs have already been replaced by "<null>" in the query, so a row can be
// compared with plain strings.
struct AuditRow {
  std::string actor, action, entity, entity_id, details;
};

// Rows come back in rowid order, which is insertion order, so back() is the most recent audit
// entry.
std::vector<AuditRow> audit(TestApp& t) {
  auto conn = t.db();
  auto rows = db::statement(*conn,
                            "SELECT ifnull(user_id, '<null>'), action, entity, ifnull(entity_id, '<null>'), "
                            "ifnull(details, '<null>') FROM audit_log ORDER BY rowid");
  std::vector<AuditRow> out;
  while (rows.executeStep()) {
    out.push_back({db::text(rows, 0), db::text(rows, 1), db::text(rows, 2), db::text(rows, 3), db::text(rows, 4)});
  }
  return out;
}

// Runs SQL that yields one integer, such as a COUNT(*), on a fresh connection.
int64_t count(TestApp& t, const std::string& sql) {
  auto conn = t.db();
  return db::scalar_integer(*conn, sql);
}

// create_user and update_user take their fields under an "input" key. For example,
// {"role":"TRAINER"} becomes {"input":{"role":"TRAINER"}}.
json input(json fields) { return json{{"input", std::move(fields)}}; }

}  // namespace

// ---- hashing ----

TEST(UsersSecrets, FreshHashesDifferAndVerifyOnlyTheExactSecret) {
  // Two hashes of the same secret must differ, which means each hash gets its own salt.
  const std::string first = users::hash_secret("s3cret pass");
  const std::string second = users::hash_secret("s3cret pass");
  EXPECT_NE(first, second);
  for (const auto& stored : {first, second}) {
    // The 31-character prefix leaves 66 characters: 22 for a 16-byte salt, one "$", and 43 for a
    // 32-byte hash in unpadded base64.
    EXPECT_EQ(stored.size(), 97u);
    EXPECT_TRUE(stored.starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << stored;
    EXPECT_TRUE(users::verify_secret("s3cret pass", stored));
    // Leading or trailing spaces and a change of case all fail, so secrets are compared exactly,
    // with no trimming or case folding.
    EXPECT_FALSE(users::verify_secret(" s3cret pass", stored));
    EXPECT_FALSE(users::verify_secret("s3cret pass ", stored));
    EXPECT_FALSE(users::verify_secret("S3cret pass", stored));
  }
}

// The fixtures cover the i, d and id variants, versions 16 and 19, and different memory, pass,
// lane and hash-length values. Each must verify from its own parameters.
TEST(UsersSecrets, VerifiesTextsOfOtherVariantsVersionsAndParameters) {
  for (const char* stored : kToolFixtures) {
    EXPECT_TRUE(users::verify_secret("gym-secret", stored)) << stored;
    EXPECT_FALSE(users::verify_secret("gym-secreT", stored)) << stored;
    // check_secret separates a readable text with the wrong secret (NoMatch) from a text that no
    // secret could ever match (Unverifiable).
    EXPECT_EQ(users::check_secret("gym-secreT", stored), users::SecretCheck::NoMatch) << stored;
  }
  // Associated data and a key id in the parameters (made with libargon2).
  const std::string with_data =
      "$argon2id$v=19$m=64,t=1,p=1,keyid=azE,data=ZGVzay03$c29tZXNhbHQxMjM$1hwI7EG1MHg2KVppuKXuPhR0epBkEToSrSk8EgNHCuY";
  // The keyid and data parameters feed into the hash. The same hash without them fails on the next
  // line, which proves they are read and not skipped.
  EXPECT_TRUE(users::verify_secret("gym-secret", with_data));
  EXPECT_FALSE(users::verify_secret(
      "gym-secret", "$argon2id$v=19$m=64,t=1,p=1$c29tZXNhbHQxMjM$1hwI7EG1MHg2KVppuKXuPhR0epBkEToSrSk8EgNHCuY"));
}

// A text with no version field is verified as version 19. That is why dropping the field keeps the
// v=19 fixture working but breaks the v=16 one.
TEST(UsersSecrets, AMissingVersionMeansNineteen) {
  // The version-19 fixture without its "v=19" still verifies; the version-16
  // one without "v=16" no longer does.
  EXPECT_TRUE(users::verify_secret(
      "gym-secret", "$argon2id$m=64,t=1,p=1$c29tZXNhbHQxMjM$QXsQvmZbMAKeEzi/nm9Fra5bB7+bF/JEawAtNyyy3fE"));
  EXPECT_FALSE(users::verify_secret(
      "gym-secret", "$argon2i$m=64,t=1,p=1$c29tZXNhbHQxMjM$qp1mwZuhD7uY+AWKEuzuAsww6Qi7v1HvnbvlyYnXo9s"));
}

// Each refused text is malformed in exactly one way. Examples include a leading zero in m, a
// missing or repeated parameter, an unknown key, t=0, a 4-byte salt, base64 padding or the URL
// alphabet, an extra segment, a missing leading "$", and a hash of the wrong length.
TEST(UsersSecrets, UnreadableOrForeignTextsNeverMatch) {
  const std::string good = kToolFixtures[0];
  const std::string salt = "$c29tZXNhbHQxMjM$";
  const std::string refused[] = {
      "",
      "plain",
      "gym-secret",
      "$2b$12$R9h/cIPz0gi.URNNX3kh2OPST9/PgBkqquzi.Ss7KIUgO2t0jWMUW",  // bcrypt
      good.substr(0, good.size() - 5),                                 // truncated hash
      good.substr(0, good.find("$QXsQ")),                              // no hash at all
      "$argon2x$v=19$m=64,t=1,p=1" + salt + "QXsQvmZbMAKeEzi/nm9Fra5bB7+bF/JEawAtNyyy3fE",
      "$argon2id$v=18$m=64,t=1,p=1" + salt + "QXsQvmZbMAKeEzi/nm9Fra5bB7+bF/JEawAtNyyy3fE",
      "$argon2id$v=19$m=064,t=1,p=1" + salt + "QXsQvmZbMAKeEzi/nm9Fra5bB7+bF/JEawAtNyyy3fE",
      "$argon2id$v=19$m=64,t=1" + salt + "QXsQvmZbMAKeEzi/nm9Fra5bB7+bF/JEawAtNyyy3fE",  // no lanes
      "$argon2id$v=19$m=64,t=1,p=1,p=1" + salt + "QXsQvmZbMAKeEzi/nm9Fra5bB7+bF/JEawAtNyyy3fE",
      "$argon2id$v=19$m=64,t=1,p=1,x=1" + salt + "QXsQvmZbMAKeEzi/nm9Fra5bB7+bF/JEawAtNyyy3fE",
      "$argon2id$v=19$m=64,t=0,p=1" + salt + "QXsQvmZbMAKeEzi/nm9Fra5bB7+bF/JEawAtNyyy3fE",  // Argon2 refuses
      "$argon2id$v=19$m=64,t=1,p=1$c2FsdA$QXsQvmZbMAKeEzi/nm9Fra5bB7+bF/JEawAtNyyy3fE",      // 4-byte salt
      "$argon2id$v=19$m=64,t=1,p=1" + salt + "QXsQvmZbMAKeEzi/nm9Fra5bB7+bF/JEawAtNyyy3fE=",  // padded
      "$argon2id$v=19$m=64,t=1,p=1" + salt + "QXsQvmZbMAKeEzi_nm9Fra5bB7-bF_JEawAtNyyy3fE",   // URL alphabet
      good + "$extra",
      good.substr(1),
      "$argon2id$v=19$m=64,t=1,p=1" + salt + "QXsQvmZbMAKe",  // 9-byte hash
      "$argon2id$v=19$m=64,t=1,p=1" + salt + std::string(87, 'A'),  // 65-byte hash
  };
  // Every text in the list must give false from verify_secret and Unverifiable from check_secret.
  // Neither a wrong secret nor the correct one makes any difference.
  for (const auto& stored : refused) {
    EXPECT_FALSE(users::verify_secret("gym-secret", stored)) << stored;
    // No secret at all matches it: not one sign-in could ever verify.
    EXPECT_EQ(users::check_secret("gym-secret", stored), users::SecretCheck::Unverifiable) << stored;
  }
  // The shortest hash read (10 bytes) is verified, and matches nothing else.
  EXPECT_EQ(users::check_secret("gym-secret", "$argon2id$v=19$m=64,t=1,p=1" + salt + "QXsQvmZbMAKeEw"),
            users::SecretCheck::NoMatch);
}

// The cost bound does not limit passes alone. Four passes are within the bound at 9216 KiB but
// beyond it at 65536 KiB, where three passes are still within.
TEST(UsersSecrets, TextsAskingForMoreWorkThanTheProgramEverDoesAreNeverComputed) {
  const std::string salt_and_hash = "$c29tZXNhbHQxMjM$QXsQvmZbMAKeEzi/nm9Fra5bB7+bF/JEawAtNyyy3fE";
  struct Case {
    std::string parameters;
    bool within;
  };
  const Case cases[] = {
      {"m=19456,t=2,p=1", true},       {"m=65536,t=3,p=4", true},    {"m=9216,t=4,p=1", true},
      {"m=8,t=4000000000,p=1", false}, {"m=4000000,t=1,p=1", false}, {"m=65537,t=1,p=1", false},
      {"m=65536,t=4,p=1", false},      {"m=64,t=1,p=17", false},
  };
  // Each case keeps the same salt and hash and changes only the parameters, so the cost check is
  // the only thing that differs between cases.
  for (const auto& c : cases) {
    const std::string stored = "$argon2id$v=19$" + c.parameters + salt_and_hash;
    EXPECT_EQ(users::within_secret_cost(stored), c.within) << c.parameters;
    // Beyond the bounds the answer is no match at once (the first case would
    // take hours to compute).
    if (!c.within) {
      // Only out-of-bound cases are verified here. The within-bound ones are not computed, because
      // the 65536 KiB cases would spend real Argon2 time on a hash that cannot match.
      EXPECT_FALSE(users::verify_secret("gym-secret", stored)) << c.parameters;
    }
  }
  // Text that cannot be read counts as within the cost bound. Refusing it is left to verification,
  // which reports it as Unverifiable.
  EXPECT_TRUE(users::within_secret_cost("not-a-hash"));
  // A hash the program made itself must always fall within its own bound, or no stored password
  // could ever sign in.
  EXPECT_TRUE(users::within_secret_cost(users::hash_secret("gym-secret")));
}

// Unlike the earlier cost cases, these hashes are genuine, so an in-bound case really verifies and
// an out-of-bound case fails only because of its cost.
TEST(UsersSecrets, HashesUpToTheBoundVerifyAndBeyondItNever) {
  // Made with libargon2 itself; the first is the costliest text accepted.
  auto text = [](uint32_t memory_kib, uint32_t passes, uint32_t lanes) {
    const std::string salt = "bound-test-salt";
    // argon2_encodedlen gives a buffer size that includes room for the terminating NUL. The string
    // is filled with NULs so any unused space is cleared.
    std::string encoded(argon2_encodedlen(passes, memory_kib, lanes, salt.size(), 32, Argon2_id), '\0');
    EXPECT_EQ(argon2id_hash_encoded(passes, memory_kib, lanes, "gym-secret", 10, salt.data(), salt.size(), 32,
                                    encoded.data(), encoded.size()),
              ARGON2_OK);
    // Cuts the string at the first NUL, dropping the terminator and any unused space, so the
    // stored text is exactly the encoded hash.
    encoded.resize(std::strlen(encoded.c_str()));
    return encoded;
  };
  const struct {
    uint32_t memory_kib, passes, lanes;
    bool verifies;
  } cases[] = {
      {65536, 3, 16, true},
      {128, 1, 16, true},
      {136, 1, 17, false},
      {65536, 4, 1, false},
  };
  for (const auto& c : cases) {
    const std::string stored = text(c.memory_kib, c.passes, c.lanes);
    EXPECT_EQ(users::verify_secret("gym-secret", stored), c.verifies) << stored;
    // A wrong secret must fail in every case. Otherwise a true result above could come from a
    // check that accepts anything.
    EXPECT_FALSE(users::verify_secret("gym-secret ", stored)) << stored;
  }
}

// ---- creating accounts ----

TEST(UsersCreate, RolesAreCheckedBeforeAnythingElse) {
  // Every input here also breaks other rules, such as an empty name. Getting the permission text
  // shows that the role check runs first.
  TestApp t;
  t.sign_in_as("MANAGER");
  // Even an input that breaks every other rule gets the permission text.
  EXPECT_EQ(t.err("create_user", input({{"fullName", ""}, {"role", "MANAGER"}})), kForbidden);
  // A manager may not create a MANAGER or an OWNER, an owner may not create another OWNER, and
  // front desk staff may not create anyone.
  EXPECT_EQ(t.err("create_user", input({{"fullName", ""}, {"role", "OWNER"}})), kForbidden);
  t.sign_in_as("OWNER");
  EXPECT_EQ(t.err("create_user", input({{"fullName", ""}, {"role", "OWNER"}})), kForbidden);
  t.sign_in_as("FRONT_DESK");
  EXPECT_EQ(t.err("create_user", input({{"fullName", "Nimal"}, {"role", "TRAINER"}})), kForbidden);
  // With no session the answer changes to the sign-in text instead of the permission text.
  t.sign_out();
  EXPECT_EQ(t.err("create_user", input({{"fullName", "Nimal"}, {"role", "TRAINER"}})), "Please sign in again.");
  // None of the refused calls left a trainer behind.
  EXPECT_EQ(count(t, "SELECT COUNT(*) FROM users WHERE role = 'TRAINER'"), 0);
}

TEST(UsersCreate, RefusesEachBrokenRuleWithItsMessageInOrder) {
  TestApp t;
  t.sign_in_as("OWNER");
  // The front desk account supplies the email address, username and PIN that the "taken" cases
  // below collide with.
  add_account(t, {"FRONT_DESK", "front", "front@gym.lk", "front-pass", "4321"});
  const json valid = {{"fullName", "Nimal Silva"}, {"email", "nimal@gym.lk"}, {"role", "TRAINER"},
                      {"password", "secret1"}};
  const struct {
    json changes;
    const char* message;
  } cases[] = {
      {{{"email", nullptr}, {"fullName", ""}}, "Enter a valid sign-in email address."},
      {{{"email", "nimalgym.lk"}}, "Enter a valid sign-in email address."},
      {{{"email", "@gym.lk"}}, "Enter a valid sign-in email address."},
      {{{"email", "nimal@gymlk"}}, "Enter a valid sign-in email address."},
      {{{"email", "nimal@gym.lk@x.lk"}}, "Enter a valid sign-in email address."},
      {{{"email", " FRONT@Gym.LK "}}, "This email already belongs to a staff account."},
      // E-mail, PIN and username all taken: the e-mail wins.
      {{{"email", "FRONT@gym.lk"}, {"pin", "4321"}, {"username", "front"}},
       "This email already belongs to a staff account."},
      {{{"fullName", " A "}}, "Enter the staff member's name."},
      {{{"username", "ab"}}, "Usernames need at least 3 characters: letters, numbers, dot, dash or underscore."},
      {{{"username", "nim al"}}, "Usernames need at least 3 characters: letters, numbers, dot, dash or underscore."},
      {{{"username", "nimal+1"}}, "Usernames need at least 3 characters: letters, numbers, dot, dash or underscore."},
      {{{"role", "trainer"}}, "Choose a valid role."},
      {{{"role", "COACH"}}, "Choose a valid role."},
      {{{"password", nullptr}}, "Use a password of at least 6 characters."},
      {{{"password", "12345"}}, "Use a password of at least 6 characters."},
      {{{"password", "ééééé"}}, "Use a password of at least 6 characters."},
      {{{"pin", "123"}}, "A PIN must be 4 to 8 digits."},
      {{{"pin", "123456789"}}, "A PIN must be 4 to 8 digits."},
      {{{"pin", "12a4"}}, "A PIN must be 4 to 8 digits."},
      {{{"pin", "\u0661\u0662\u0663\u0664"}}, "A PIN must be 4 to 8 digits."},  // Arabic-Indic digits
      // PIN and username taken: the PIN wins, found although the hashes differ.
      {{{"pin", " 4321 "}, {"username", "front"}}, "That PIN is already used by another staff member."},
      {{{"username", " FRONT "}}, "The username \"front\" is taken."},
  };
  for (const auto& c : cases) {
    // Each case starts from the valid input and overrides only its own keys. A null value sends
    // the field as JSON null.
    json fields = valid;
    for (auto& [key, value] : c.changes.items()) fields[key] = value;
    EXPECT_EQ(t.err("create_user", input(fields)), c.message) << c.changes.dump();
  }
  // The owner from sign_in_as and the front desk account are still the only accounts, and there is
  // still only one CREATE audit row, so no refused call wrote anything.
  EXPECT_EQ(count(t, "SELECT COUNT(*) FROM users"), 2);
  EXPECT_EQ(count(t, "SELECT COUNT(*) FROM audit_log WHERE action = 'CREATE'"), 1);
}

TEST(UsersCreate, StoresANormalisedActiveAccountAndOneAuditRow) {
  TestApp t;
  const std::string owner_id = t.sign_in_as("OWNER");
  // Each field carries extra spaces, and some carry mixed case, to show which fields are trimmed
  // and which are lower-cased.
  auto id = t.ok("create_user", input({{"fullName", "  Nimal Silva "},
                                       {"username", " Nimal.S "},
                                       {"email", "  Nimal@Gym.LK "},
                                       {"phone", " +94771234567 "},
                                       {"role", "MANAGER"},
                                       {"password", " pass word "},
                                       {"pin", " 0042 "}}));
  ASSERT_TRUE(id.is_string());
  const std::string user_id = id.get<std::string>();
  auto conn = t.db();
  auto row = db::query_row(*conn,
                           "SELECT full_name, username, email, phone, role, status, created_at = updated_at, "
                           "last_login_at IS NULL, password_hash, pin_hash FROM users WHERE id = ?1",
                           user_id);
  // The name and phone are trimmed, and the username and email are trimmed and lower-cased.
  EXPECT_EQ(db::text(row, 0), "Nimal Silva");
  EXPECT_EQ(db::text(row, 1), "nimal.s");
  EXPECT_EQ(db::text(row, 2), "nimal@gym.lk");
  EXPECT_EQ(db::text(row, 3), "+94771234567");
  EXPECT_EQ(db::text(row, 4), "MANAGER");
  // A new account starts ACTIVE, with created_at equal to updated_at and no last sign-in.
  EXPECT_EQ(db::text(row, 5), "ACTIVE");
  EXPECT_EQ(db::integer(row, 6), 1);
  EXPECT_EQ(db::integer(row, 7), 1);
  // The password untrimmed, the PIN trimmed.
  EXPECT_TRUE(users::verify_secret(" pass word ", db::text(row, 8)));
  EXPECT_FALSE(users::verify_secret("pass word", db::text(row, 8)));
  EXPECT_TRUE(users::verify_secret("0042", db::text(row, 9)));
  row = db::query_row(*conn, "SELECT COUNT(*) FROM audit_log WHERE action = 'CREATE'");
  EXPECT_EQ(db::integer(row, 0), 1);
  row = db::query_row(*conn, "SELECT user_id, entity, entity_id, details FROM audit_log WHERE action = 'CREATE'");
  // The audit row names the signed-in caller as actor, the new account as entity_id, and the role
  // given as details.
  EXPECT_EQ(db::text(row, 0), owner_id);
  EXPECT_EQ(db::text(row, 1), "user");
  EXPECT_EQ(db::text(row, 2), user_id);
  EXPECT_EQ(db::text(row, 3), "MANAGER");
}

TEST(UsersCreate, GivesAUuidUsernameAndAcceptsShortDomainsAndAccentedPasswords) {
  TestApp t;
  t.sign_in_as("MANAGER");
  // "Al" is two characters, the shortest name accepted. A PIN of only spaces counts as no PIN.
  auto id = t.ok("create_user", input({{"fullName", "Al"},
                                       {"email", "a@.lk"},
                                       {"role", "FRONT_DESK"},
                                       {"password", "éééééé"},
                                       {"pin", "   "}}));
  // With no username sent, the new account gets a 36-character UUID as its username.
  const std::string username = column(t, id.get<std::string>(), "username");
  EXPECT_EQ(username.size(), 36u);
  // The '4' after the second hyphen marks a version-4 UUID.
  EXPECT_EQ(username[14], '4');
  EXPECT_EQ(column(t, id.get<std::string>(), "pin_hash"), "<null>");
}

TEST(UsersCreate, NeedsAFinishedSetup) {
  TestApp t;
  // A session is set, but the gym was never seeded, so the setup check is what refuses the call.
  set_session(t.state(), SessionUser{"x", "Owner", "owner", "OWNER"});
  EXPECT_EQ(t.err("create_user", input({{"fullName", "Nimal"}, {"email", "n@gym.lk"}, {"role", "TRAINER"},
                                        {"password", "secret1"}})),
            "Finish the gym setup first.");
}

TEST(UsersCreate, ArgumentsAreReadBeforeTheSessionCheck) {
  TestApp t;
  // No one is signed in, yet the argument error comes back, so arguments are decoded before the
  // session is checked.
  EXPECT_EQ(t.err("create_user", input({{"role", "TRAINER"}})),
            "invalid args `input` for command `create_user`: missing field `fullName`");
  // A PIN sent as a JSON number is refused as a type error; it is not turned into text.
  EXPECT_EQ(t.err("create_user", input({{"fullName", "Al"}, {"role", "TRAINER"}, {"pin", 1234}})),
            "invalid args `input` for command `create_user`: invalid type: integer `1234`, expected a string");
}

// ---- signing in ----

class UsersSignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both accounts have known passwords and no PIN, for the sign-in tests below.
    owner_ = add_account(t_, {"OWNER", "owner", "owner@gym.lk", "owner-pass", std::nullopt});
    manager_ = add_account(t_, {"MANAGER", "manager", "manager@gym.lk", "manager-pass", std::nullopt});
  }
  // local_email_login takes its fields at the top level, not under "input".
  json login(const std::string& email, const std::string& password) {
    return json{{"email", email}, {"password", password}};
  }
  TestApp t_;
  std::string owner_, manager_;
};

TEST_F(UsersSignIn, TrimmedCaseFoldedAddressSignsInAndIsRecorded) {
  // The call starts with the manager signed in, so a successful sign-in must replace that session
  // with the owner's.
  set_session(t_.state(), SessionUser{manager_, "Staff manager", "manager", "MANAGER"});
  // The address is trimmed and case-folded before lookup.
  EXPECT_EQ(t_.ok("local_email_login", login(" OWNER@Gym.lk ", "owner-pass")), true);
  auto status = t_.ok("app_status");
  EXPECT_EQ(status["user"], (nlohmann::ordered_json{{"id", owner_},
                                                    {"fullName", "Staff owner"},
                                                    {"username", "owner"},
                                                    {"role", "OWNER"}}));
  // A successful sign-in records a last sign-in time and exactly one LOGIN audit row, with the
  // owner as actor and entity and no details.
  EXPECT_NE(column(t_, owner_, "last_login_at"), "<null>");
  auto rows = audit(t_);
  ASSERT_EQ(std::count_if(rows.begin(), rows.end(), [](auto& r) { return r.action == "LOGIN"; }), 1);
  const auto& login_row = rows.back();
  EXPECT_EQ(login_row.action, "LOGIN");
  EXPECT_EQ(login_row.actor, owner_);
  EXPECT_EQ(login_row.entity, "user");
  EXPECT_EQ(login_row.entity_id, owner_);
  EXPECT_EQ(login_row.details, "<null>");
}

TEST_F(UsersSignIn, AnswersEachOutcome) {
  const struct {
    const char* email;
    const char* password;
    json answer;  // true/false, or the error text
  } cases[] = {
      {"owner@gym.lk", "owner-pass ", false},  // trailing space is part of the password
      {"owner@gym.lk", "wrong-pass", false},
      {"nobody@gym.lk", "owner-pass", false},
      {"manager@gym.lk", "wrong-pass", "Incorrect email or password."},
      {"ownergym.lk", "owner-pass", "Enter your email address."},
      {"   ", "owner-pass", "Enter your email address."},
  };
  for (const auto& c : cases) {
    auto answer = t_.call("local_email_login", login(c.email, c.password));
    // A boolean expected answer means the call must succeed with that value. Anything else is the
    // expected error text.
    if (c.answer.is_boolean()) {
      ASSERT_TRUE(answer.ok) << c.email << ": " << answer.json;
      EXPECT_EQ(json::parse(answer.json), c.answer) << c.email;
    } else {
      ASSERT_FALSE(answer.ok) << c.email;
      EXPECT_EQ(json::parse(answer.json), c.answer) << c.email;
    }
  }
  // No case signed anyone in, wrote a LOGIN row or set last_login_at.
  EXPECT_FALSE(t_.state().session.get());
  EXPECT_EQ(count(t_, "SELECT COUNT(*) FROM audit_log WHERE action = 'LOGIN'"), 0);
  EXPECT_EQ(count(t_, "SELECT COUNT(*) FROM users WHERE last_login_at IS NOT NULL"), 0);
}

namespace {

// The process's processor time so far, in milliseconds.
double cpu_ms() {
  timespec now{};
  // CLOCK_PROCESS_CPUTIME_ID counts the processor time of every thread in the process.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  // Converts to milliseconds. For example, 2 s and 500,000,000 ns gives 2500 ms.
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

}  // namespace

TEST_F(UsersSignIn, AnUnknownAddressTakesAboutAsLongAsAKnownOne) {
  // The work is the program's processor time, not the wall clock, so that
  // other programs busy on the PC do not count; known and unknown take turns
  // so that a slow spell weighs on both. Only a difference of orders of
  // magnitude tells an attacker which accounts exist, so the bound is wide.
  auto work_ms = [&](const std::string& email) {
    // Both addresses use a wrong password, so neither sign-in succeeds, and the only difference is
    // whether the account exists.
    const double start = cpu_ms();
    EXPECT_EQ(t_.ok("local_email_login", login(email, "wrong-pass")), false) << email;
    return cpu_ms() - start;
  };
  double known = 0;
  double unknown = 0;
  for (int i = 0; i < 5; ++i) {
    known += work_ms("owner@gym.lk");
    unknown += work_ms("nobody@gym.lk");
  }
  // An unknown address must cost at least a quarter of what a known one costs, so it must do
  // hashing work of the same order.
  EXPECT_GT(unknown, known / 4) << "known " << known << " ms, unknown " << unknown << " ms";
  EXPECT_FALSE(t_.state().session.get());
}

TEST_F(UsersSignIn, AHashBeyondTheProgramsCostFailsAtOnceLikeAWrongPassword) {
  // These texts ask for billions of passes or about 4 GB of memory. Computing either would make
  // the test hang for hours.
  const std::string endless = "$argon2id$v=19$m=8,t=4000000000,p=1$c29tZXNhbHQxMjM$QXsQvmZbMAKeEzi/nm9Fra5bB7+bF/JEawAtNyyy3fE";
  const std::string huge = "$argon2id$v=19$m=4000000,t=1,p=1$c29tZXNhbHQxMjM$QXsQvmZbMAKeEzi/nm9Fra5bB7+bF/JEawAtNyyy3fE";
  {
    auto conn = t_.db();
    db::execute(*conn, "UPDATE users SET password_hash = ?1 WHERE id = ?2", endless, owner_);
    db::execute(*conn, "UPDATE users SET password_hash = ?1 WHERE id = ?2", huge, manager_);
  }
  // The owner answers false and the manager answers the error text, just as for a wrong password.
  // Both answer at once because the cost bound refuses before any Argon2 work.
  EXPECT_EQ(t_.ok("local_email_login", login("owner@gym.lk", "owner-pass")), false);
  EXPECT_EQ(t_.err("local_email_login", login("manager@gym.lk", "manager-pass")), "Incorrect email or password.");
  EXPECT_FALSE(t_.state().session.get());
}

// A backup may hold hashes of passwords the program never lets anyone set:
// they sign nobody in, and are refused before any Argon2 work.
TEST_F(UsersSignIn, APasswordTheProgramWouldNeverHaveStoredSignsNobodyIn) {
  // One byte more than kSecretLimit, the longest secret accepted.
  const std::string over_limit(kSecretLimit + 1, 'p');
  const struct {
    std::string password;
    bool accepted;
  } cases[] = {
      {"", false},
      {"12345", false},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", false},  // five accented letters
      {over_limit, false},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", true},
      {"123456", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password.substr(0, 12) + " (" + std::to_string(c.password.size()) + " bytes)");
    // The hash is made directly, not through create_user, so it exists even for passwords that
    // create_user would refuse.
    const std::string stored = users::hash_secret(c.password);
    // Clears any session from the previous case, so the session check further down sees only this
    // case.
    set_session(t_.state(), std::nullopt);
    {
      auto conn = t_.db();
      // With no WHERE clause, every account gets this hash, so the owner, the manager and an
      // unknown address are all tried against the same password.
      db::execute(*conn, "UPDATE users SET password_hash = ?1", stored);
    }
    if (c.accepted) {
      // Accepted passwords are tried only on the manager account, and each accepted case adds one
      // LOGIN row.
      EXPECT_EQ(t_.ok("local_email_login", login("manager@gym.lk", c.password)), true);
      continue;
    }
    EXPECT_EQ(t_.ok("local_email_login", login("owner@gym.lk", c.password)), false);
    EXPECT_EQ(t_.err("local_email_login", login("manager@gym.lk", c.password)), "Incorrect email or password.");
    EXPECT_EQ(t_.ok("local_email_login", login("nobody@gym.lk", c.password)), false);
    EXPECT_FALSE(t_.state().session.get());
  }
  // Two LOGIN rows, one for each accepted case. None of the refused passwords signed anyone in.
  EXPECT_EQ(count(t_, "SELECT COUNT(*) FROM audit_log WHERE action = 'LOGIN'"), 2);
}

TEST_F(UsersSignIn, ATooShortPasswordCostsNoHashing) {
  // The manager's hash asks for the most work the program verifies, well
  // over a second of processor time; refusing a short password costs none
  // of it.
  const std::string salt = "bound-test-salt";
  // These are the highest parameters within the bound: 65536 KiB, 3 passes and 16 lanes.
  std::string stored(argon2_encodedlen(3, 65536, 16, salt.size(), 32, Argon2_id), '\0');
  // The hash is of the empty password itself, so only the length rule can refuse the empty
  // password.
  ASSERT_EQ(argon2id_hash_encoded(3, 65536, 16, "", 0, salt.data(), salt.size(), 32, stored.data(), stored.size()),
            ARGON2_OK);
  stored.resize(std::strlen(stored.c_str()));
  {
    auto conn = t_.db();
    db::execute(*conn, "UPDATE users SET password_hash = ?1 WHERE id = ?2", stored, manager_);
  }
  const double start = cpu_ms();
  EXPECT_EQ(t_.err("local_email_login", login("manager@gym.lk", "")), "Incorrect email or password.");
  // 300 ms of processor time is far below the cost of one verification at these parameters, so no
  // Argon2 work ran.
  EXPECT_LT(cpu_ms() - start, 300);
}

TEST_F(UsersSignIn, SuspendedAndSharedAddressesAreRefused) {
  {
    auto conn = t_.db();
    db::execute(*conn, "UPDATE users SET status = 'SUSPENDED' WHERE id = ?1", manager_);
  }
  // The suspended message appears only with the correct password. A wrong one gets the usual
  // wrong-password text.
  EXPECT_EQ(t_.err("local_email_login", login("manager@gym.lk", "manager-pass")), "This account is suspended.");
  EXPECT_EQ(t_.err("local_email_login", login("manager@gym.lk", "nope-nope")), "Incorrect email or password.");
  {
    auto conn = t_.db();
    // After trimming and case folding, this address matches the owner's, so two records now share
    // one sign-in address.
    db::execute(*conn, "UPDATE users SET email = 'Owner@gym.lk ' WHERE id = ?1", manager_);
  }
  const char* shared =
      "This email belongs to multiple staff records. Ask the gym owner to assign unique email addresses.";
  // A shared address is refused whether the password is right or wrong.
  EXPECT_EQ(t_.err("local_email_login", login("owner@gym.lk", "owner-pass")), shared);
  EXPECT_EQ(t_.err("local_email_login", login("owner@gym.lk", "anything")), shared);
  EXPECT_FALSE(t_.state().session.get());
}

// ---- editing accounts ----

class UsersUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    // Five accounts: the owner, two managers, front desk staff with PIN 1111, and a trainer. None
    // of them has been updated yet.
    owner_ = add_account(t_, {"OWNER", "owner", "owner@gym.lk", "owner-pass", std::nullopt});
    manager_ = add_account(t_, {"MANAGER", "manager", "manager@gym.lk", "manager-pass", std::nullopt});
    second_manager_ = add_account(t_, {"MANAGER", "manager2", "manager2@gym.lk", "manager2-pass", std::nullopt});
    front_ = add_account(t_, {"FRONT_DESK", "front", "front@gym.lk", "front-pass", "1111"});
    trainer_ = add_account(t_, {"TRAINER", "trainer", "trainer@gym.lk", "trainer-pass", std::nullopt});
  }
  // Loads the session from the stored account row, so the role and name follow any changes already
  // written.
  void as(const std::string& id) {
    auto conn = t_.db();
    set_session(t_.state(), load_session_user(*conn, id));
  }
  std::size_t audit_size() { return audit(t_).size(); }
  TestApp t_;
  std::string owner_, manager_, second_manager_, front_, trainer_;
};

// Each refused edit is judged on the caller's role and the target account, and must give the same
// permission text.
TEST_F(UsersUpdate, PermissionMatrixRefusesWithoutWritingAnything) {
  const struct {
    std::string caller;
    std::string target;
    json change;
  } refused[] = {
      {manager_, owner_, {{"fullName", "X Y"}}},
      {manager_, manager_ + "", {{"role", "FRONT_DESK"}}},  // self: role change
      // One manager never edits another.
      {manager_, second_manager_, {{"fullName", "X Y"}}},
      {manager_, second_manager_, {{"email", "taken-over@gym.lk"}}},
      {manager_, second_manager_, {{"status", "SUSPENDED"}}},
      {manager_, second_manager_, {{"role", "TRAINER"}}},
      {manager_, second_manager_, {{"newPassword", "taken-over"}}},
      {manager_, second_manager_, {{"clearPin", true}}},
      {front_, trainer_, {{"fullName", "X Y"}}},
      {trainer_, front_, {{"phone", "+94770000000"}}},
      {owner_, owner_, {{"status", "ACTIVE"}}},   // nobody suspends or reactivates the owner
      {owner_, trainer_, {{"role", "OWNER"}}},
      {owner_, trainer_, {{"role", "trainer"}}},  // not an exact role
      {owner_, trainer_, {{"role", "COACH"}}},
      {owner_, trainer_, {{"status", "suspended"}}},
      {owner_, trainer_, {{"status", "DISABLED"}}},
      {manager_, trainer_, {{"role", "MANAGER"}}},
  };
  const auto before = audit_size();
  for (const auto& c : refused) {
    as(c.caller);
    json fields = c.change;
    fields["id"] = c.target;
    EXPECT_EQ(t_.err("update_user", input(fields)), kForbidden) << fields.dump();
  }
  // Nothing was audited, and below, no checked field changed and no updated_at moved, so no
  // refusal wrote.
  EXPECT_EQ(audit_size(), before);
  EXPECT_EQ(column(t_, owner_, "full_name"), "Staff owner");
  EXPECT_EQ(column(t_, second_manager_, "full_name"), "Staff manager2");
  EXPECT_EQ(column(t_, second_manager_, "email"), "manager2@gym.lk");
  EXPECT_EQ(column(t_, second_manager_, "status"), "ACTIVE");
  EXPECT_EQ(column(t_, second_manager_, "role"), "MANAGER");
  EXPECT_EQ(column(t_, trainer_, "role"), "TRAINER");
  EXPECT_EQ(column(t_, trainer_, "status"), "ACTIVE");
  EXPECT_EQ(count(t_, "SELECT COUNT(*) FROM users WHERE created_at <> updated_at"), 0);
}

TEST_F(UsersUpdate, UnknownAccountIsNotFoundForEveryManager) {
  for (const auto& caller : {owner_, manager_}) {
    as(caller);
    // An unknown id gives the same not-found text for the owner and for a manager.
    EXPECT_EQ(t_.err("update_user", input({{"id", "missing"}, {"fullName", "X"}})), "Staff member not found.");
  }
}

TEST_F(UsersUpdate, ARefusedEditChangesNothing) {
  // Joins every field of every account, ordered by id, into one string, so any write to any row
  // changes the snapshot.
  const auto snapshot = [&] {
    auto conn = t_.db();
    return db::text(db::query_row(*conn,
                                  "SELECT group_concat(id || full_name || email || COALESCE(phone, '') || role || "
                                  "status || password_hash || COALESCE(pin_hash, '') || updated_at, '|') "
                                  "FROM (SELECT * FROM users ORDER BY id)"),
                    0);
  };
  const struct {
    std::string caller;
    std::string target;
    json change;
    std::string message;
  } cases[] = {
      // A rename together with a role the caller may not give.
      {manager_, trainer_, {{"fullName", "Kasun P"}, {"email", "k@gym.lk"}, {"role", "MANAGER"}}, kForbidden},
      {trainer_, trainer_, {{"fullName", "Kasun P"}, {"status", "ACTIVE"}}, kForbidden},
      {owner_, trainer_, {{"fullName", "Kasun P"}, {"role", "FRONT_DESK"}, {"status", "PAUSED"}}, kForbidden},
      {owner_, front_, {{"email", "Desk@Gym.lk"}, {"newPassword", "12345"}},
       "Use a password of at least 6 characters."},
      {owner_, trainer_, {{"fullName", "Kasun P"}, {"role", "FRONT_DESK"}, {"newPin", "1111"}},
       "That PIN is already used by another staff member."},
      {owner_, trainer_, {{"role", "FRONT_DESK"}, {"newPin", "12"}}, "A PIN must be 4 to 8 digits."},
      {owner_, trainer_, {{"status", "SUSPENDED"}, {"email", "manager@gym.lk"}},
       "This email already belongs to a staff account."},
      {owner_, trainer_, {{"role", "FRONT_DESK"}, {"fullName", std::string(201, 'k')}},
       "Keep the staff member's name to 200 characters."},
      // A new account's name needs 2 bytes; so does a renamed one.
      {owner_, trainer_, {{"role", "FRONT_DESK"}, {"fullName", " K "}}, "Enter the staff member's name."},
  };
  const auto before = snapshot();
  const auto audit_before = audit_size();
  for (const auto& c : cases) {
    as(c.caller);
    json fields = c.change;
    fields["id"] = c.target;
    EXPECT_EQ(t_.err("update_user", input(fields)), c.message) << fields.dump();
    EXPECT_EQ(snapshot(), before) << fields.dump();
  }
  EXPECT_EQ(audit_size(), audit_before);
  as(owner_);
  // A name of exactly 200 characters is accepted, the other side of the 201-character refusal
  // above.
  EXPECT_EQ(t_.ok("update_user", input({{"id", trainer_}, {"fullName", std::string(200, 'k')}})), nullptr);
  EXPECT_EQ(column(t_, trainer_, "full_name"), std::string(200, 'k'));
}

TEST_F(UsersUpdate, OwnerSuspendsAccountAndSignInRefusesIt) {
  as(owner_);
  // update_user returns null on success.
  EXPECT_EQ(t_.ok("update_user", input({{"id", front_}, {"status", "SUSPENDED"}})), nullptr);
  EXPECT_EQ(column(t_, front_, "status"), "SUSPENDED");
  auto last = audit(t_).back();
  // A status change is audited as CHANGE_STATUS, with the new status as its details.
  EXPECT_EQ(last.action, "CHANGE_STATUS");
  EXPECT_EQ(last.actor, owner_);
  EXPECT_EQ(last.entity_id, front_);
  EXPECT_EQ(last.details, "SUSPENDED");
  // A suspended account is refused only when the password is correct. A wrong password gets the
  // usual text.
  EXPECT_EQ(t_.err("local_email_login", {{"email", "front@gym.lk"}, {"password", "front-pass"}}),
            "This account is suspended.");
  EXPECT_EQ(t_.err("local_email_login", {{"email", "front@gym.lk"}, {"password", "wrong-pass"}}),
            "Incorrect email or password.");
  // Sending the status it already has still writes and audits it.
  const auto before = audit_size();
  // Sending the current status again still writes it and adds an audit row.
  EXPECT_EQ(t_.ok("update_user", input({{"id", front_}, {"status", "SUSPENDED"}})), nullptr);
  EXPECT_EQ(audit_size(), before + 1);
}

TEST_F(UsersUpdate, RoleChangesFollowTheCallersRights) {
  as(manager_);
  // A manager may move a trainer to FRONT_DESK. The change is audited as CHANGE_ROLE, with the new
  // role as details.
  EXPECT_EQ(t_.ok("update_user", input({{"id", trainer_}, {"role", "FRONT_DESK"}})), nullptr);
  EXPECT_EQ(column(t_, trainer_, "role"), "FRONT_DESK");
  auto last = audit(t_).back();
  EXPECT_EQ(last.action, "CHANGE_ROLE");
  EXPECT_EQ(last.actor, manager_);
  EXPECT_EQ(last.details, "FRONT_DESK");
  as(owner_);
  // The owner may promote staff to MANAGER.
  EXPECT_EQ(t_.ok("update_user", input({{"id", front_}, {"role", "MANAGER"}})), nullptr);
  EXPECT_EQ(column(t_, front_, "role"), "MANAGER");
  // Sending one's own current role is no change and passes.
  as(trainer_);
  const auto before = audit_size();
  EXPECT_EQ(t_.ok("update_user", input({{"id", trainer_}, {"role", "FRONT_DESK"}})), nullptr);
  EXPECT_EQ(audit_size(), before);
}

TEST_F(UsersUpdate, SelfEditChangesDetailsAndReloadsTheSession) {
  as(front_);
  // The address is the caller's own, differently cased, so it does not count as taken. The PIN is
  // the caller's own current PIN, so it does not clash either.
  EXPECT_EQ(t_.ok("update_user", input({{"id", front_},
                                         {"fullName", " Dilani "},
                                         {"email", " FRONT@gym.LK "},
                                         {"phone", "+94770000001"},
                                         {"newPassword", "new-front-pass"},
                                         {"newPin", "1111"}})),  // its own current PIN
            nullptr);
  // The session is reloaded after a self-edit, so app_status shows the trimmed new name at once.
  EXPECT_EQ(t_.ok("app_status")["user"]["fullName"], "Dilani");
  EXPECT_EQ(column(t_, front_, "email"), "front@gym.lk");
  EXPECT_EQ(column(t_, front_, "phone"), "+94770000001");
  EXPECT_TRUE(users::verify_secret("1111", column(t_, front_, "pin_hash")));
  auto last = audit(t_).back();
  // A password change is audited as RESET_PASSWORD. The other changes in the same edit add no
  // rows.
  EXPECT_EQ(last.action, "RESET_PASSWORD");
  EXPECT_EQ(last.actor, front_);
  EXPECT_EQ(last.entity_id, front_);
  EXPECT_EQ(count(t_, "SELECT COUNT(*) FROM audit_log WHERE action = 'RESET_PASSWORD'"), 1);
  EXPECT_EQ(count(t_, "SELECT COUNT(*) FROM audit_log"), 5 + 1);  // five CREATE rows, then this one
  // The old password stops working and the new one signs in.
  EXPECT_EQ(t_.err("local_email_login", {{"email", "front@gym.lk"}, {"password", "front-pass"}}),
            "Incorrect email or password.");
  EXPECT_EQ(t_.ok("local_email_login", {{"email", "front@gym.lk"}, {"password", "new-front-pass"}}), true);
}

TEST_F(UsersUpdate, EmailPhoneAndPinRules) {
  as(owner_);
  // The taken-email check folds case, so the manager's address matches in any case.
  EXPECT_EQ(t_.err("update_user", input({{"id", trainer_}, {"email", "Manager@GYM.lk"}})),
            "This email already belongs to a staff account.");
  EXPECT_EQ(t_.err("update_user", input({{"id", trainer_}, {"email", ""}})),
            "Enter a valid sign-in email address.");
  EXPECT_EQ(t_.ok("update_user", input({{"id", trainer_}, {"phone", "+94771112223"}})), nullptr);
  // An empty phone is accepted but leaves the stored phone as it was.
  EXPECT_EQ(t_.ok("update_user", input({{"id", trainer_}, {"phone", ""}})), nullptr);
  EXPECT_EQ(column(t_, trainer_, "phone"), "+94771112223");
  // 1111 is the front desk account's PIN, so the trainer cannot take it.
  EXPECT_EQ(t_.err("update_user", input({{"id", trainer_}, {"newPin", "1111"}})),
            "That PIN is already used by another staff member.");
  EXPECT_EQ(t_.err("update_user", input({{"id", trainer_}, {"newPin", "11"}})), "A PIN must be 4 to 8 digits.");
  EXPECT_EQ(t_.err("update_user", input({{"id", trainer_}, {"newPassword", ""}})),
            "Use a password of at least 6 characters.");
  // When clearPin and newPin are both sent, the PIN is cleared and the new PIN is ignored.
  EXPECT_EQ(t_.ok("update_user", input({{"id", front_}, {"clearPin", true}, {"newPin", "2222"}})), nullptr);
  EXPECT_EQ(column(t_, front_, "pin_hash"), "<null>");
  // With the front desk PIN now cleared, 1111 is free, and the trimmed value is what gets stored.
  EXPECT_EQ(t_.ok("update_user", input({{"id", trainer_}, {"newPin", " 1111 "}})), nullptr);
  EXPECT_TRUE(users::verify_secret("1111", column(t_, trainer_, "pin_hash")));
  // PIN, name, e-mail and phone changes are not audited.
  EXPECT_EQ(count(t_, "SELECT COUNT(*) FROM audit_log WHERE action <> 'CREATE'"), 0);
}

TEST(UsersPins, ThePinCheckBeforeTheLockStandsOnlyForHashesThatStillStand) {
  TestApp t;
  // Only the first account has PIN 4321. The second has no PIN, so it can take one later.
  const auto first = add_account(t, {"TRAINER", "first", "first@gym.lk", "first-pass", "4321"});
  const auto second = add_account(t, {"TRAINER", "second", "second@gym.lk", "second-pass", std::nullopt});
  // The screen runs on the state's database before any lock, and its result is passed to
  // pin_in_use, which checks again on the connection.
  const auto screened = users::screen_pin(*t.state().db, std::string("4321"), std::nullopt);
  ASSERT_TRUE(screened.match);
  {
    auto conn = t.db();
    EXPECT_TRUE(users::pin_in_use(*conn, "4321", std::nullopt, screened));
    // The account that matched has moved to another PIN since.
    db::execute(*conn, "UPDATE users SET pin_hash = ?1 WHERE id = ?2", users::hash_secret("9999"), first);
    // The account the screen matched now has a different PIN, so that earlier match no longer
    // counts as PIN 4321 being in use.
    EXPECT_FALSE(users::pin_in_use(*conn, "4321", std::nullopt, screened));
  }
  const auto before_anyone = users::screen_pin(*t.state().db, std::string("5555"), std::nullopt);
  // No account has 5555 when the screen runs.
  EXPECT_FALSE(before_anyone.match);
  {
    // Taken by an account after the screen: found under the lock.
    auto conn = t.db();
    db::execute(*conn, "UPDATE users SET pin_hash = ?1 WHERE id = ?2", users::hash_secret("5555"), second);
    // The PIN was taken after the screen, and pin_in_use still finds it, so a negative screen does
    // not settle the question.
    EXPECT_TRUE(users::pin_in_use(*conn, "5555", std::nullopt, before_anyone));
    // Passing the second account's id leaves that account out, so its own PIN does not count as
    // taken.
    EXPECT_FALSE(users::pin_in_use(*conn, "5555", second, before_anyone));
  }
}

// ---- the staff list ----

TEST(UsersList, OrdersByRoleThenNameAndShowsNoSecrets) {
  TestApp t;
  const std::string owner = add_account(t, {"OWNER", "owner", "owner@gym.lk", "owner-pass", std::nullopt});
  // add_user names accounts "Test " plus the given name. The sign-in below adds "Test manager",
  // which makes five rows in all.
  const std::string trainer = t.add_user("TRAINER", "bravo");
  t.add_user("TRAINER", "Alpha");  // "Test Alpha" sorts before "Test bravo"
  const std::string front = t.add_user("FRONT_DESK", "desk");
  {
    auto conn = t.db();
    // Any non-null pin_hash makes hasPin true, so a placeholder value is enough.
    db::execute(*conn, "UPDATE users SET pin_hash = 'x', email = 'desk@gym.lk' WHERE id = ?1", front);
    auto gym = current_tenant_branch(*conn);
    // Links a device user to the "bravo" trainer. That trainer sorts last, so the link shows up on
    // list[4].
    db::execute(*conn,
                "INSERT INTO staff_device_users(id, tenant_id, branch_id, user_id, device_user_id, "
                "fingerprint_status, created_at, updated_at) VALUES ('s1', ?1, ?2, ?3, '9001', 'FAILED', 'now', 'now')",
                gym.tenant_id, gym.branch_id, trainer);
  }
  t.sign_in_as("MANAGER");
  auto list = t.ok("list_users");
  ASSERT_EQ(list.size(), 5u);
  std::vector<std::string> names;
  for (auto& row : list) names.push_back(row["fullName"]);
  // Rows sort by role (owner, manager, front desk, trainer), then by full name within each role.
  EXPECT_EQ(names, (std::vector<std::string>{"Staff owner", "Test manager", "Test desk", "Test Alpha", "Test bravo"}));
  std::vector<std::string> keys;
  for (auto& [key, value] : list[0].items()) keys.push_back(key);
  // The keys and their order are fixed, and include no hash field. hasPin reports only whether a
  // PIN exists.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "fullName", "username", "email", "phone", "role", "status", "hasPin",
                                            "lastLoginAt", "createdAt", "deviceUserId", "fingerprintStatus"}));
  EXPECT_EQ(list[0]["email"], "owner@gym.lk");
  EXPECT_EQ(list[0]["hasPin"], false);
  // An account with no linked device shows deviceUserId as null.
  EXPECT_EQ(list[0]["deviceUserId"], nullptr);
  EXPECT_EQ(list[2]["hasPin"], true);
  EXPECT_EQ(list[4]["deviceUserId"], "9001");
  EXPECT_EQ(list[4]["fingerprintStatus"], "FAILED");
  // No Argon2 text appears anywhere in the output.
  EXPECT_EQ(list.dump().find("argon2"), std::string::npos);
  t.sign_in_as("FRONT_DESK");
  // Front desk staff may not see the staff list.
  EXPECT_EQ(t.err("list_users"), kForbidden);
}
