// Every free text a form sends has an upper length, refused with the
// command's own text before anything is written; real data fits easily.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/gym_fixture.hpp"
#include "support/test_app.hpp"

using namespace testing_support;
using nlohmann::json;

namespace {

// `count` characters of a two-byte letter, so characters are what counts.
std::string letters(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "\xC3\xA9";  // é
  return text;
}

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

json settings_input(const json& changes) {
  json input = {{"gymName", "Iron Temple"}, {"currency", "LKR"},           {"branchName", "Main"},
                {"timezone", "Asia/Colombo"}, {"gatewayPort", 3000},     {"duplicateWindowMinutes", 2},
                {"allowManualCheckin", true}};
  input.update(changes);
  return {{"input", input}};
}

}  // namespace

TEST(TextLimits, EachFreeTextIsRefusedPastItsLimitWithTheCommandsOwnText) {
  TestApp t;
  const std::string owner = t.sign_in_as("OWNER");
  const std::string member = add_member(t, "Ann Perera", "M-0001");
  const int64_t members_before = count_rows(t, "SELECT COUNT(*) FROM members");
  const int64_t audit_before = count_rows(t, "SELECT COUNT(*) FROM audit_log");

  struct Case {
    std::string command;
    json args;
    std::string message;
  };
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
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(t.err(c.command, c.args), c.message) << c.command << " " << c.args.dump().substr(0, 120);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << c.command;
  }
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM members"), members_before);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM members WHERE length(full_name) > 200"), 0);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM users"), 1);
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
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM members WHERE length(full_name) = 200 AND length(notes) = 4000"), 1);
  t.ok("save_package", package_input({{"name", letters(200)}, {"description", letters(500)}}));
  t.ok("add_charge", charge_input(member, {{"description", letters(500)}, {"reference", letters(200)}}));
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM payments WHERE length(description) = 500"), 1);
}
