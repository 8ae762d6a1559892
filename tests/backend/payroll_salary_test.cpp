// Salary configurations: the validation rules in order, the stored defaults,
// the owner's list, and the one row reader.

#include <gtest/gtest.h>

#include "payroll/salary_config.hpp"
#include "payroll_fixture.hpp"

using namespace ombrelin;
using namespace payroll_fixture;
using nlohmann::json;

namespace {

// Every case starts from this base, which the "rate at the limit" case shows is accepted, so only
// the field a case changes decides the outcome; fields not set here keep the struct's own
// defaults.
payroll::SalaryConfigDto valid_dto() {
  payroll::SalaryConfigDto dto;
  dto.pay_type = "MONTHLY";
  dto.rate_cents = 5'000'000;
  dto.working_days = 26;
  dto.prorate = true;
  // 480 minutes is an 8-hour day, inside the accepted range of 0 to 1440 minutes.
  dto.standard_minutes = 480;
  return dto;
}

}  // namespace

// Cases that break two rules at once pin the order of checks: a bad pay type with a negative rate
// reports the pay type, so pay type is checked before amounts.
TEST(PayrollSalaryRules, ValidationReportsTheFirstFailingRule) {
  const std::string amounts = "Enter amounts of zero or more.";
  struct Case {
    const char* name;
    // A plain function pointer works here because each lambda captures nothing; even with an auto
    // parameter it converts to this type.
    void (*change)(payroll::SalaryConfigDto&);
    std::string message;  // empty: accepted
  };
  const Case cases[] = {
      {"lower-case pay type", [](auto& d) { d.pay_type = "monthly"; }, "Choose how this person is paid."},
      {"pay type with a space", [](auto& d) { d.pay_type = " MONTHLY"; }, "Choose how this person is paid."},
      {"bad pay type and negative rate", [](auto& d) { d.pay_type = "WEEKLY"; d.rate_cents = -1; },
       "Choose how this person is paid."},
      {"unknown bonus rule", [](auto& d) { d.bonus_type = "flat"; }, "Choose a bonus rule."},
      {"negative rate", [](auto& d) { d.rate_cents = -1; }, amounts},
      {"rate above the limit", [](auto& d) { d.rate_cents = 100'000'000'001; }, amounts},
      {"rate at the limit", [](auto& d) { d.rate_cents = 100'000'000'000; }, ""},
      {"negative overtime rate", [](auto& d) { d.overtime_rate_cents = -5; }, amounts},
      {"negative allowance", [](auto& d) { d.allowance_cents = -5; }, amounts},
      {"negative deduction", [](auto& d) { d.deduction_cents = -5; }, amounts},
      {"negative bonus rate", [](auto& d) { d.bonus_rate = -5; }, amounts},
      {"percentage at 1000%", [](auto& d) { d.bonus_type = "PERCENTAGE"; d.bonus_rate = 100'000; }, ""},
      {"percentage above 1000%", [](auto& d) { d.bonus_type = "PERCENTAGE"; d.bonus_rate = 100'001; },
       "A percentage bonus must be 1000% or less."},
      {"flat bonus of 100001 cents", [](auto& d) { d.bonus_type = "FLAT"; d.bonus_rate = 100'001; }, ""},
      {"no working days", [](auto& d) { d.working_days = 0; }, "Working days per month must be between 1 and 31."},
      {"32 working days on a day rate", [](auto& d) { d.pay_type = "DAILY"; d.working_days = 32; },
       "Working days per month must be between 1 and 31."},
      {"target of 0 days", [](auto& d) { d.target_attendance_days = 0; }, ""},
      {"target of 32 days", [](auto& d) { d.target_attendance_days = 32; }, "Target days must be between 0 and 31."},
      {"negative target", [](auto& d) { d.target_attendance_days = -1; }, "Target days must be between 0 and 31."},
      {"a 24-hour day", [](auto& d) { d.standard_minutes = 1440; }, ""},
      {"longer than a day", [](auto& d) { d.standard_minutes = 1441; },
       "Standard hours per day must be between 0 and 24."},
      {"negative day", [](auto& d) { d.standard_minutes = -1; }, "Standard hours per day must be between 0 and 24."},
  };
  // Each case takes a fresh copy of the base, so one case's change never leaks into the next.
  for (const auto& c : cases) {
    auto dto = valid_dto();
    c.change(dto);
    if (c.message.empty()) {
      EXPECT_NO_THROW(payroll::validate_salary_config(dto)) << c.name;
    } else {
      try {
        payroll::validate_salary_config(dto);
        // Reaching this line means no exception was thrown, which fails the case by name. An
        // exception of any type other than AppError is not caught here and fails the whole test.
        ADD_FAILURE() << c.name << " was accepted";
      } catch (const AppError& e) {
        EXPECT_EQ(e.display(), c.message) << c.name;
      }
    }
  }
}

TEST(PayrollSalaries, SaveStoresDefaultsForTheOptionalKeys) {
  TestApp t;
  t.sign_in_as("OWNER");
  const auto staff = t.add_user("TRAINER", "tom");
  json config = monthly_config(4'000'000);
  // The three erased keys are optional; row 97 to 99 show the stored defaults NONE, 0 and 20. The
  // unknown key is ignored without an error.
  config.erase("bonusType");
  config.erase("bonusRate");
  config.erase("targetAttendanceDays");
  config["unknownKey"] = "ignored";
  EXPECT_TRUE(t.ok("save_salary_config", {{"userId", staff}, {"config", config}}).is_null());

  auto conn = t.db();
  auto row = db::query_row(*conn,
                           "SELECT pay_type, rate_cents, bonus_type, bonus_rate, target_attendance_days, prorate "
                           "FROM salary_configs WHERE user_id = ?1",
                           staff);
  EXPECT_EQ(db::text(row, 0), "MONTHLY");
  EXPECT_EQ(db::integer(row, 1), 4'000'000);
  EXPECT_EQ(db::text(row, 2), "NONE");
  EXPECT_EQ(db::integer(row, 3), 0);
  EXPECT_EQ(db::integer(row, 4), 20);
  // The prorate flag is stored as an integer, 1 for true.
  EXPECT_EQ(db::integer(row, 5), 1);
}

// A second save overwrites the staff member's single row, including changing a true prorate to
// false.
TEST(PayrollSalaries, SavingAgainReplacesTheWholeConfiguration) {
  TestApp t;
  t.sign_in_as("OWNER");
  const auto staff = t.add_user("TRAINER", "tom");
  t.ok("save_salary_config", {{"userId", staff}, {"config", monthly_config(4'000'000)}});
  json hourly = monthly_config(1'250);
  hourly["payType"] = "HOURLY";
  hourly["prorate"] = false;
  hourly["bonusType"] = "FLAT";
  hourly["bonusRate"] = 12'345;
  t.ok("save_salary_config", {{"userId", staff}, {"config", hourly}});

  EXPECT_EQ(count(t, "SELECT COUNT(*) FROM salary_configs"), 1);
  // The audit entry for the last save records its pay type.
  EXPECT_EQ(audit_details(t, "SAVE_SALARY"), "HOURLY");
  const auto list = t.ok("list_salary_configs");
  for (const auto& row : list) {
    if (row["userId"] != staff) continue;
    // The list is compared as ordered JSON text, so both the key order and the values of the
    // returned configuration are fixed.
    EXPECT_EQ(row["config"].dump(), nlohmann::ordered_json({{"payType", "HOURLY"},
                                                            {"rateCents", 1250},
                                                            {"workingDays", 26},
                                                            {"prorate", false},
                                                            {"standardMinutes", 480},
                                                            {"overtimeRateCents", 0},
                                                            {"allowanceCents", 0},
                                                            {"deductionCents", 0},
                                                            {"bonusType", "FLAT"},
                                                            {"bonusRate", 12345},
                                                            {"targetAttendanceDays", 20}})
                                        .dump());
  }
}

// Validation runs before the staff lookup: an unknown user id with a bad config reports the config
// error, and only a valid config reaches "Staff member not found." No failed call stores a row.
TEST(PayrollSalaries, SaveChecksTheConfigurationBeforeTheStaffMember) {
  TestApp t;
  t.sign_in_as("OWNER");
  json bad = monthly_config(-1);
  EXPECT_EQ(t.err("save_salary_config", {{"userId", "nobody"}, {"config", bad}}), "Enter amounts of zero or more.");
  bad["payType"] = "monthly";
  // With both the pay type and the rate wrong, the pay type message wins, matching the rule order
  // above.
  EXPECT_EQ(t.err("save_salary_config", {{"userId", "nobody"}, {"config", bad}}), "Choose how this person is paid.");
  EXPECT_EQ(t.err("save_salary_config", {{"userId", "nobody"}, {"config", monthly_config(1)}}),
            "Staff member not found.");
  EXPECT_EQ(count(t, "SELECT COUNT(*) FROM salary_configs"), 0);
}

// The record is parsed strictly before validation. A missing field, a fraction for an integer
// field and a string for a boolean are each rejected, none coerced, and the message names the
// command and argument.
TEST(PayrollSalaries, ConfigurationRecordIsReadStrictly) {
  TestApp t;
  t.sign_in_as("OWNER");
  const auto staff = t.add_user("TRAINER", "tom");
  const std::string prefix = "invalid args `config` for command `save_salary_config`: ";
  json missing = monthly_config(1);
  missing.erase("rateCents");
  EXPECT_EQ(t.err("save_salary_config", {{"userId", staff}, {"config", missing}}),
            prefix + "missing field `rateCents`");
  json fractional = monthly_config(1);
  fractional["rateCents"] = 1.5;
  EXPECT_EQ(t.err("save_salary_config", {{"userId", staff}, {"config", fractional}}),
            prefix + "invalid type: floating point `1.5`, expected i64");
  json text_flag = monthly_config(1);
  text_flag["prorate"] = "yes";
  EXPECT_EQ(t.err("save_salary_config", {{"userId", staff}, {"config", text_flag}}),
            prefix + "invalid type: string \"yes\", expected a boolean");
}

TEST(PayrollSalaries, ListShowsEveryUserActiveFirstWithNullForNoConfiguration) {
  TestApp t;
  const auto owner = t.sign_in_as("OWNER");
  const auto trainer = t.add_user("TRAINER", "trainer");
  const auto manager = t.add_user("MANAGER", "manager");
  const auto gone = t.add_user("OWNER", "gone", "SUSPENDED");
  t.ok("save_salary_config", {{"userId", trainer}, {"config", monthly_config(3'000'000)}});

  const auto list = t.ok("list_salary_configs");
  std::vector<std::string> order;
  for (const auto& row : list) order.push_back(row["userId"]);
  // Active users come before the suspended one; among the active, the expected order is owner,
  // manager, trainer regardless of who has a configuration.
  EXPECT_EQ(order, (std::vector<std::string>{owner, manager, trainer, gone}));
  EXPECT_EQ(list[0].dump(), nlohmann::ordered_json({{"userId", owner},
                                                    {"fullName", "Test owner"},
                                                    {"role", "OWNER"},
                                                    {"status", "ACTIVE"},
                                                    {"config", nullptr}})
                                .dump());
  EXPECT_EQ(list[2]["config"]["rateCents"], 3'000'000);
  EXPECT_EQ(list[3]["status"], "SUSPENDED");
}

TEST(PayrollSalaries, StoredValueOfAnotherTypeIsADatabaseError) {
  TestApp t;
  t.sign_in_as("OWNER");
  const auto staff = t.add_user("TRAINER", "odd");
  {
    // The row is written directly to put text into an integer column, a value that saving through
    // the command would refuse.
    auto conn = t.db();
    db::execute(*conn,
                "INSERT INTO salary_configs(user_id, pay_type, rate_cents, updated_at) "
                "VALUES (?1, 'MONTHLY', 'lots', 'x')",
                staff);
  }
  // The list does not convert the stored text: the read fails and reports the column by name and
  // by its index 5 in the reader's query.
  EXPECT_EQ(t.err("list_salary_configs"), "Database error: Invalid column type Text at index: 5, name: rate_cents");
}

TEST(PayrollSalaries, OnlyTheOwnerReachesSalaries) {
  TestApp t;
  t.sign_in_as("FRONT_DESK");
  EXPECT_EQ(t.err("list_salary_configs"), "You do not have permission to do this.");
  // The permission check comes before the user lookup: the unknown id "x" gets the permission
  // message, not "Staff member not found."
  EXPECT_EQ(t.err("save_salary_config", {{"userId", "x"}, {"config", monthly_config(1)}}),
            "You do not have permission to do this.");
  t.sign_in_as("MANAGER");
  // A manager is refused as well, so salaries are reachable only as owner among the roles tried.
  EXPECT_EQ(t.err("list_salary_configs"), "You do not have permission to do this.");
}
