// Every free text a form sends has an upper length and no control characters,
// refused with the command's own text before anything is written; real data
// fits easily.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "support/gym_fixture.hpp"
#include "support/test_app.hpp"

using namespace testing_support;
using nlohmann::json;

namespace {

// `count` characters of a two-byte letter, so characters are what counts.
std::string letters(std::size_t count) {
  // Each é is two bytes, so letters(200) is 400 bytes. RealDataUpToTheLimitIsKept stores it as a
  // 200-character name, which shows the limits count characters, not bytes.
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "\xC3\xA9";  // é
  return text;
}

// Holds only the name; update overwrites or adds the given keys, and the record is wrapped under
// input, the key the commands read.
json member_input(const json& changes) {
  json input = {{"fullName", "Ann Perera"}};
  input.update(changes);
  return {{"input", input}};
}

json staff_input(const json& changes) {
  json input = {{"fullName", "Nimal Silva"}, {"email", "nimal@gym.lk"}, {"role", "TRAINER"},
                {"password", "secret-pass"}};
  input.update(changes);
  return {{"input", input}};
}

json package_input(const json& changes) {
  json input = {{"name", "Monthly"}, {"price", 1500}, {"durationValue", 1}, {"durationUnit", "MONTHS"}};
  input.update(changes);
  return {{"input", input}};
}

json charge_input(const std::string& member, const json& changes) {
  json input = {{"memberId", member}, {"description", "Towel"}, {"amount", 100}, {"payNow", false}};
  input.update(changes);
  return {{"input", input}};
}

// A full first-run setup record with an empty package list; the setup tests override one field per
// case.
json setup_input(const json& changes) {
  json input = {{"gymName", "Iron Temple"},
                {"ownerName", "Kamal Perera"},
                {"ownerEmail", "owner@gym.lk"},
                {"phone", "+94771234567"},
                {"currency", "LKR"},
                {"branchName", "Main"},
                {"timezone", "Asia/Colombo"},
                {"ownerPassword", "owner-pass"},
                {"gatewayPort", 4370},
                {"packages", json::array()}};
  input.update(changes);
  return {{"input", input}};
}

// Only the id is set here; each case adds just the field under test.
json update_user_input(const std::string& id, const json& changes) {
  json input = {{"id", id}};
  input.update(changes);
  return {{"input", input}};
}

// Leaves out the owner name, e-mail, phone and address, which update_settings accepts as absent,
// so a case can add exactly one of them.
json settings_input(const json& changes) {
  json input = {{"gymName", "Iron Temple"}, {"currency", "LKR"},           {"branchName", "Main"},
                {"timezone", "Asia/Colombo"}, {"gatewayPort", 3000},     {"duplicateWindowMinutes", 2},
                {"allowManualCheckin", true}};
  input.update(changes);
  return {{"input", input}};
}

}  // namespace

// A staff account is created first so the update_user cases have a real target. Each case pushes
// one text a single character past its limit, or by megabytes, and expects that field's own
// message.
TEST(TextLimits, EachFreeTextIsRefusedPastItsLimitWithTheCommandsOwnText) {
  TestApp t;
  const std::string owner = t.sign_in_as("OWNER");
  const std::string member = add_member(t, "Ann Perera", "M-0001");
  const std::string staff = t.ok("create_user", staff_input({{"email", "kasun@gym.lk"}})).get<std::string>();
  // Counts taken before the cases and compared after them, to show that no refusal wrote a row.
  const int64_t members_before = count_rows(t, "SELECT COUNT(*) FROM members");
  const int64_t audit_before = count_rows(t, "SELECT COUNT(*) FROM audit_log");

  struct Case {
    std::string command;
    json args;
    std::string message;
  };
  // Worked sizes: letters(250) plus '@gym.lk' is 257 characters against a 254 limit, and 8 << 20
  // and 10 << 20 give 8 MiB and 10 MiB strings, which still get the length message. Ids such as
  // p-1 or s-1 name no stored record, so the expected texts show the length checks answer before
  // any lookup.
  const Case cases[] = {
      {"save_member", member_input({{"fullName", letters(201)}}), "Keep the member's name to 200 characters."},
      {"save_member", member_input({{"email", letters(250) + "@gym.lk"}}), "Keep the e-mail address to 254 characters."},
      {"save_member", member_input({{"phone", letters(41)}}), "Keep the phone number to 40 characters."},
      {"save_member", member_input({{"gender", letters(41)}}), "Keep the gender to 40 characters."},
      {"save_member", member_input({{"address", letters(501)}}), "Keep the address to 500 characters."},
      {"save_member", member_input({{"emergencyContact", letters(501)}}),
       "Keep the emergency contact to 500 characters."},
      {"save_member", member_input({{"notes", letters(4001)}}), "Keep the notes to 4000 characters."},
      {"save_member", member_input({{"id", member}, {"fullName", std::string(8 << 20, 'a')}}),
       "Keep the member's name to 200 characters."},
      {"create_user", staff_input({{"fullName", letters(201)}}), "Keep the staff member's name to 200 characters."},
      {"create_user", staff_input({{"email", letters(250) + "@gym.lk"}}),
       "Keep the e-mail address to 254 characters."},
      {"create_user", staff_input({{"phone", letters(41)}}), "Keep the phone number to 40 characters."},
      {"create_user", staff_input({{"username", std::string(201, 'u')}}), "Keep the username to 200 characters."},
      {"create_user", staff_input({{"username", std::string(10 << 20, 'u')}}), "Keep the username to 200 characters."},
      {"create_user", staff_input({{"password", letters(1025)}}), "Keep the password to 1024 characters."},
      {"create_user", staff_input({{"pin", std::string(1025, '1')}}), "Keep the PIN to 1024 characters."},
      {"update_user", update_user_input(staff, {{"fullName", letters(201)}}),
       "Keep the staff member's name to 200 characters."},
      {"update_user", update_user_input(staff, {{"email", letters(250) + "@gym.lk"}}),
       "Keep the e-mail address to 254 characters."},
      {"update_user", update_user_input(staff, {{"phone", letters(41)}}), "Keep the phone number to 40 characters."},
      {"update_user", update_user_input(staff, {{"newPassword", std::string(10 << 20, 'p')}}),
       "Keep the password to 1024 characters."},
      {"update_user", update_user_input(staff, {{"newPin", std::string(1025, '1')}}),
       "Keep the PIN to 1024 characters."},
      {"list_members", {{"search", letters(255)}}, "Keep the search to 254 characters."},
      {"list_members", {{"search", std::string(50'001, 'a')}}, "Keep the search to 254 characters."},
      {"save_package", package_input({{"name", letters(201)}}), "Keep the package name to 200 characters."},
      {"save_package", package_input({{"description", letters(501)}}), "Keep the description to 500 characters."},
      {"add_charge", charge_input(member, {{"description", letters(501)}}), "Keep the description to 500 characters."},
      {"add_charge", charge_input(member, {{"reference", letters(201)}}), "Keep the reference to 200 characters."},
      {"add_charge", charge_input(member, {{"notes", letters(4001)}}), "Keep the notes to 4000 characters."},
      {"mark_payment_paid", {{"id", "p-1"}, {"method", "CASH"}, {"reference", letters(201)}},
       "Keep the reference to 200 characters."},
      {"void_payment", {{"id", "p-1"}, {"reason", letters(1001)}}, "Keep the reason to 1000 characters."},
      {"assign_package",
       {{"input", {{"memberId", member}, {"packageId", "none"}, {"payNow", false}, {"reference", letters(201)}}}},
       "Keep the reference to 200 characters."},
      {"cancel_subscription", {{"id", "s-1"}, {"reason", letters(1001)}}, "Keep the reason to 1000 characters."},
      {"rename_device", {{"id", "d-1"}, {"name", letters(201)}}, "Keep the machine's name to 200 characters."},
      {"save_attendance_correction",
       {{"input",
         {{"userId", owner}, {"workDate", "2024-01-10"}, {"firstIn", "06:00"}, {"reason", letters(1001)}}}},
       "Keep the reason to 1000 characters."},
      {"update_payslip", {{"id", "ps-1"}, {"bonusCents", 0}, {"deductionCents", 0}, {"notes", letters(4001)}},
       "Keep the notes to 4000 characters."},
      {"void_payroll_run", {{"id", "r-1"}, {"reason", letters(1001)}}, "Keep the reason to 1000 characters."},
      {"update_settings", settings_input({{"gymName", letters(201)}}), "Keep the gym name to 200 characters."},
      {"update_settings", settings_input({{"ownerName", letters(201)}}), "Keep the owner's name to 200 characters."},
      {"update_settings", settings_input({{"email", letters(255)}}), "Keep the e-mail address to 254 characters."},
      {"update_settings", settings_input({{"phone", letters(41)}}), "Keep the phone number to 40 characters."},
      {"update_settings", settings_input({{"address", letters(501)}}), "Keep the address to 500 characters."},
      {"update_settings", settings_input({{"branchName", letters(201)}}), "Keep the branch name to 200 characters."},
  };
  for (const auto& c : cases) {
    // The dump is cut to 120 characters so the megabyte cases do not flood the failure output.
    EXPECT_EQ(t.err(c.command, c.args), c.message) << c.command << " " << c.args.dump().substr(0, 120);
  }
  // The member count is as before and no stored name exceeds 200. There are still two users, the
  // owner and the staff account. The staff row keeps its created values with no phone, so the
  // update_user refusals changed nothing, and no package, payment or audit row was added.
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM members"), members_before);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM members WHERE length(full_name) > 200"), 0);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM users"), 2);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM users WHERE full_name = 'Nimal Silva' AND phone IS NULL "
                          "AND email = 'kasun@gym.lk'"),
            1);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM membership_packages"), 0);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM payments"), 0);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM audit_log"), audit_before);
}

TEST(TextLimits, RealDataUpToTheLimitIsKept) {
  TestApp t;
  t.sign_in_as("OWNER");
  const std::string member = add_member(t, "Ann Perera", "M-0001");
  // Spaces around a text do not count towards its length.
  const auto id = t.ok("save_member", member_input({{"id", member},
                                                    {"fullName", "  " + letters(200) + "  "},
                                                    {"notes", letters(4000)},
                                                    {"address", letters(500)}}));
  EXPECT_EQ(id, member);
  // length(full_name) = 200 shows the padding was trimmed and the 400-byte name kept whole.
  // SQLite's length() counts characters for text, so it matches the character limit.
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM members WHERE length(full_name) = 200 AND length(notes) = 4000"), 1);
  t.ok("save_package", package_input({{"name", letters(200)}, {"description", letters(500)}}));
  t.ok("add_charge", charge_input(member, {{"description", letters(500)}, {"reference", letters(200)}}));
  // The charge is stored as a payment row whose description keeps all 500 characters.
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM payments WHERE length(description) = 500"), 1);
}

// Setup is checked before anything is created: after every refusal there is still no tenant and no
// user. A 100,000-character time zone is refused as an unknown zone, not by length, and a package
// inside the setup list meets the same name limit as save_package.
TEST(TextLimits, SetupRefusesEachTextPastItsLimitAndSetsNothingUp) {
  TestApp t;
  struct Case {
    json changes;
    std::string message;
  };
  const Case cases[] = {
      {{{"gymName", letters(201)}}, "Keep the gym name to 200 characters."},
      {{{"ownerName", letters(201)}}, "Keep the owner's name to 200 characters."},
      {{{"branchName", letters(201)}}, "Keep the branch name to 200 characters."},
      {{{"address", letters(501)}}, "Keep the address to 500 characters."},
      {{{"ownerEmail", letters(250) + "@gym.lk"}}, "Keep the e-mail address to 254 characters."},
      {{{"ownerPassword", std::string(10 << 20, 'p')}}, "Keep the password to 1024 characters."},
      {{{"timezone", std::string(100'000, 'z')}}, "Choose a time zone from the list."},
      {{{"packages", json::array({{{"name", letters(201)},
                                   {"price", 100},
                                   {"durationValue", 1},
                                   {"durationUnit", "MONTHS"}}})}},
       "Keep the package name to 200 characters."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t.err("complete_setup", setup_input(c.changes)), c.message) << c.changes.dump().substr(0, 120);
  }
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM tenant"), 0);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM users"), 0);
}

// Every mark is tried in every field, 99 refusals in all, and each is answered with that field's
// own message. Names get a prefix so the text is otherwise valid and only the mark can be the
// reason for the refusal.
TEST(TextLimits, ControlCharactersStayOutOfSingleLineTexts) {
  TestApp t;
  t.sign_in_as("OWNER");
  const std::string member = add_member(t, "Ann Perera", "M-0001");
  struct Mark {
    std::string why;
    std::string text;
  };
  // The NUL case is built with an explicit length of 3 so the byte after the NUL is kept; building
  // it from the literal alone would stop at the NUL.
  const Mark marks[] = {
      {"NUL", std::string("a\0b", 3)},
      {"escape", "a\x1b[31mb"},
      {"delete", "a\x7f" "b"},
      {"a C1 control", "a\xc2\x9b" "b"},
      {"a right-to-left override", "a\xe2\x80\xae" "b"},
      {"a left-to-right embedding", "a\xe2\x80\xaa" "b"},
      {"a first-strong isolate", "a\xe2\x81\xa8" "b"},
      {"a line break", "a\nb"},
      {"a line separator", "a\u2028b"},
      {"a paragraph separator", "a\u2029b"},
      {"a byte order mark", "a\ufeffb"},
  };
  struct Field {
    std::string command;
    // Builds the whole argument object around the marked text, so one table serves commands with
    // different input shapes.
    std::function<json(const std::string&)> args;
    std::string message;
  };
  const Field fields[] = {
      {"save_member", [](const std::string& v) { return member_input({{"fullName", "Ann " + v}}); },
       "Remove the control characters from the member's name."},
      {"save_member", [](const std::string& v) { return member_input({{"phone", v}}); },
       "Remove the control characters from the phone number."},
      {"save_member", [](const std::string& v) { return member_input({{"address", v}}); },
       "Remove the control characters from the address."},
      {"create_user", [](const std::string& v) { return staff_input({{"fullName", "Nimal " + v}}); },
       "Remove the control characters from the staff member's name."},
      {"create_user", [](const std::string& v) { return staff_input({{"email", v + "@gym.lk"}}); },
       "Remove the control characters from the e-mail address."},
      {"save_package", [](const std::string& v) { return package_input({{"name", v}}); },
       "Remove the control characters from the package name."},
      {"add_charge", [&](const std::string& v) { return charge_input(member, {{"reference", v}}); },
       "Remove the control characters from the reference."},
      {"update_settings", [](const std::string& v) { return settings_input({{"gymName", "Iron " + v}}); },
       "Remove the control characters from the gym name."},
      {"update_settings", [](const std::string& v) { return settings_input({{"branchName", v}}); },
       "Remove the control characters from the branch name."},
  };
  for (const auto& field : fields) {
    for (const auto& mark : marks) {
      EXPECT_EQ(t.err(field.command, field.args(mark.text)), field.message) << field.message << " / " << mark.why;
    }
  }
  // None of the refusals wrote anything. There is still one member and only the owner as user, no
  // package exists, and the tenant keeps its name.
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM members"), 1);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM users"), 1);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM membership_packages"), 0);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM tenant WHERE name = 'Iron Temple'"), 1);

  // Text typed in several lines keeps its breaks and tabs, never the rest;
  // breaks around a one-line text are trimmed away.
  t.ok("save_member", member_input({{"id", member}, {"fullName", "\nAnn Perera\r\n"}, {"notes", "line one\r\n\tline two"}}));
  // The name comes back without its breaks, while the notes keep carriage return, line feed and
  // tab, checked here as char(13, 10, 9) between the two lines.
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM members WHERE full_name = 'Ann Perera' AND notes = "
                          "'line one' || char(13, 10, 9) || 'line two'"),
            1);
  // An escape in the notes is still refused, and add_charge notes refuse a right-to-left override
  // the same way.
  EXPECT_EQ(t.err("save_member", member_input({{"id", member}, {"notes", "a\x1b[2Jb"}})),
            "Remove the control characters from the notes.");
  EXPECT_EQ(t.err("add_charge", charge_input(member, {{"notes", "a\xe2\x80\xae" "b"}})),
            "Remove the control characters from the notes.");
  // Letters of every script pass, a joiner inside a Sinhala word too.
  t.ok("save_member", member_input({{"id", member}, {"fullName", "\xe0\xb6\x85\xe0\xb6\xb8\xe0\xb6\xbd \xd8\xb9\xd9\x84\xd9\x8a"}}));
  t.ok("save_member", member_input({{"id", member}, {"fullName", "\u0dc1\u0dca\u200d\u0dbb\u0dd3 Perera"}}));
  // A name that shows as blank is no name.
  for (const std::string blank : {"\u200d\u200d\u200d", "\u200b \u2060", "\u200d"}) {
    // A name that only looks blank gets the control-character message rather than a missing-name
    // one, for members and staff alike.
    EXPECT_EQ(t.err("save_member", member_input({{"fullName", blank}})),
              "Remove the control characters from the member's name.");
    EXPECT_EQ(t.err("create_user", staff_input({{"fullName", blank}})),
              "Remove the control characters from the staff member's name.");
  }
  // Separators between lines of a text typed in several lines stay.
  t.ok("save_member", member_input({{"id", member}, {"notes", "line one\u2028line two"}}));
}

// Zones are matched against the list after trimming. Padding and a trailing line break are
// accepted, and so are blank values and the alias Asia/Calcutta. A wrong case, an offset form, a
// trailing slash, an escape, a NUL or a right-to-left override is refused.
TEST(TextLimits, TimeZonesAreZonesOfTheList) {
  struct Case {
    std::string zone;
    bool known;
  };
  // The NUL cases give explicit lengths, 20 and 13, so the bytes after the NUL reach the command.
  const Case cases[] = {
      {"Asia/Colombo", true},   {" Europe/London ", true}, {"UTC", true},          {"Asia/Kolkata", true},
      {"Asia/Calcutta", true},  {"America/Argentina/Buenos_Aires", true},          {"Not/AZone", false},
      {"asia/nowhere", false},  {"GMT+05:30", false},      {"", true},             {"   ", true},
      {std::string(100'000, 'z'), false},                  {"Asia/Colombo\n", true}, {"Asia/Colombo\x1b", false},
      {std::string("Asia/Colombo\0\u202e" "evil", 20), false},   {std::string("Asia/Colombo\0", 13), false},
      {"Asia/Colombo\u202e", false},                              {"Asia/Colombo/", false},
  };
  TestApp t;
  t.sign_in_as("OWNER");
  const std::string refused = "Choose a time zone from the list.";
  for (const auto& c : cases) {
    // call returns either outcome without failing the test, so accepted and refused zones share
    // one loop. A refusal's body is the message encoded as a JSON string.
    const auto answer = t.call("update_settings", settings_input({{"timezone", c.zone}}));
    EXPECT_EQ(answer.ok, c.known) << c.zone.substr(0, 40) << " " << answer.json.substr(0, 120);
    if (!c.known) {
      EXPECT_EQ(answer.json, json(refused).dump()) << c.zone.substr(0, 40);
    }
  }
  // The last accepted case is Asia/Colombo with a trailing line break, stored trimmed, so the
  // branch ends on Asia/Colombo.
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM branch WHERE timezone = 'Asia/Colombo'"), 1);

  // The same rule in the set-up, before anything is written.
  TestApp fresh;
  // An app that has not been set up gets the same refusals from complete_setup and creates no
  // tenant. A padded valid zone then completes setup and is stored trimmed.
  for (const auto& c : cases) {
    if (c.known) continue;
    EXPECT_EQ(fresh.err("complete_setup", setup_input({{"timezone", c.zone}})), refused) << c.zone.substr(0, 40);
  }
  EXPECT_EQ(count_rows(fresh, "SELECT COUNT(*) FROM tenant"), 0);
  fresh.ok("complete_setup", setup_input({{"timezone", " Asia/Kolkata "}}));
  EXPECT_EQ(count_rows(fresh, "SELECT COUNT(*) FROM branch WHERE timezone = 'Asia/Kolkata'"), 1);
}

TEST(TextLimits, OverLongPasswordsSignNobodyInAndSecretsUpToTheLimitWork) {
  TestApp t;
  t.sign_in_as("OWNER");
  // letters(1024) is 2048 bytes, so the password limit is counted in characters as well.
  const std::string longest = letters(1024);
  // The longest allowed password and a PIN padded with spaces are both accepted when the account
  // is created.
  t.ok("create_user", staff_input({{"email", "long@gym.lk"}, {"password", longest}, {"pin", " 1234 "}}));
  t.ok("create_user", staff_input({{"email", "plain@gym.lk"}, {"password", "secret-pass"}}));
  t.sign_out();

  struct Case {
    std::string email;
    std::string password;
    std::optional<std::string> refusal;  // none: the answer is false
    bool signed_in;
  };
  // A password past the limit on an existing account is an error carrying the usual wrong-password
  // text. The same oversized password on an unknown account returns false without an error, and
  // the exact 1024-letter password signs in. The signing-in case comes last, so every earlier
  // attempt starts signed out.
  const Case cases[] = {
      {"long@gym.lk", longest + "x", "Incorrect email or password.", false},
      {"plain@gym.lk", std::string(10 << 20, 'p'), "Incorrect email or password.", false},
      // Unknown accounts answer as before.
      {"nobody@gym.lk", std::string(10 << 20, 'p'), std::nullopt, false},
      {"long@gym.lk", longest, std::nullopt, true},
  };
  for (const auto& c : cases) {
    const auto answer = t.call("local_email_login", {{"email", c.email}, {"password", c.password}});
    if (c.refusal) {
      EXPECT_FALSE(answer.ok) << c.email;
      EXPECT_EQ(answer.json, json(*c.refusal).dump()) << c.email;
    } else {
      EXPECT_TRUE(answer.ok) << c.email << " " << answer.json.substr(0, 120);
      EXPECT_EQ(answer.json, c.signed_in ? "true" : "false") << c.email;
    }
    // After each attempt a session exists only when the case expects a sign-in.
    EXPECT_EQ(static_cast<bool>(t.state().session.get()), c.signed_in) << c.email;
  }
}
