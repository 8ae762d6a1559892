// Month bonus rules and the lock an approved pay run puts on its month.

#include <gtest/gtest.h>

#include "payroll_fixture.hpp"

using namespace ombrelin;
using namespace payroll_fixture;
using nlohmann::json;

namespace {

// The save_payroll_month_rules arguments. The multiplier is in hundredths, so 100 means x1.00.
json rules(const std::string& period, bool enable, int64_t multiplier) {
  return json{{"period", period}, {"enableBonuses", enable}, {"bonusMultiplier", multiplier}};
}

}  // namespace

TEST(PayrollMonthRules, UnsavedMonthReadsAsOnAtOneAndSavedOnesAsStored) {
  TestApp t;
  t.sign_in_as("OWNER");
  // A month never saved reads as bonuses on at x1.00 with saved false. Comparing ordered dumps
  // also fixes the key order: period, enableBonuses, bonusMultiplier, saved.
  EXPECT_EQ(t.ok("get_payroll_month_rules", {{"period", "2024-06"}}).dump(),
            nlohmann::ordered_json({{"period", "2024-06"}, {"enableBonuses", true}, {"bonusMultiplier", 100},
                                    {"saved", false}})
                .dump());

  EXPECT_TRUE(t.ok("save_payroll_month_rules", rules("2024-06", true, 150)).is_null());
  // The audit details record the flag and the raw multiplier, here "true x150".
  EXPECT_EQ(audit_details(t, "SAVE_MONTH_RULES"), "true x150");
  auto read = t.ok("get_payroll_month_rules", {{"period", "2024-06"}});
  EXPECT_EQ(read["enableBonuses"], true);
  EXPECT_EQ(read["bonusMultiplier"], 150);
  EXPECT_EQ(read["saved"], true);

  t.ok("save_payroll_month_rules", rules("2024-06", false, 0));
  read = t.ok("get_payroll_month_rules", {{"period", "2024-06"}});
  EXPECT_EQ(read["enableBonuses"], false);
  EXPECT_EQ(read["bonusMultiplier"], 0);
  // Saving the same month again replaces its values, so one payroll_month_configs row remains.
  EXPECT_EQ(count(t, "SELECT COUNT(*) FROM payroll_month_configs"), 1);

  t.ok("save_payroll_month_rules", rules("2031-01", false, 100));  // a future month is fine
  // audit_details takes the newest SAVE_MONTH_RULES row, so this reflects the 2031 save.
  EXPECT_EQ(audit_details(t, "SAVE_MONTH_RULES"), "false x100");
}

TEST(PayrollMonthRules, MultiplierMustLieBetweenZeroAndTen) {
  TestApp t;
  t.sign_in_as("OWNER");
  // 0 and 1000 are the inclusive ends, x0.00 to x10.00. 1001 and -1 fall just outside.
  for (int64_t accepted : {0, 1000}) t.ok("save_payroll_month_rules", rules("2024-06", true, accepted));
  for (int64_t refused : {1001, -1}) {
    EXPECT_EQ(t.err("save_payroll_month_rules", rules("2024-06", true, refused)),
              "The bonus multiplier must be between 0.00 and 10.00.");
  }
  // The month is checked first.
  EXPECT_EQ(t.err("save_payroll_month_rules", rules("2024-6", true, 5000)), "Choose a month.");
  EXPECT_EQ(t.err("get_payroll_month_rules", {{"period", "2024-13"}}), "Choose a month.");
  // A fractional multiplier fails while the arguments are decoded into an i64, before any rule
  // check, and returns that decoding message.
  EXPECT_EQ(t.err("save_payroll_month_rules", {{"period", "2024-06"}, {"enableBonuses", true}, {"bonusMultiplier", 1.5}}),
            "invalid args `bonusMultiplier` for command `save_payroll_month_rules`: invalid type: floating point "
            "`1.5`, expected i64");
}

TEST(PayrollMonthRules, ApprovedOrPaidRunFreezesTheRulesUntilVoided) {
  TestApp t;
  t.sign_in_as("OWNER");
  const std::string locked = "This month's pay run is already approved. Void it before changing attendance.";
  // The run is seeded as DRAFT so the first save succeeds and stores x1.20.
  const auto run = seed_run(t, "2024-05", "DRAFT");
  t.ok("save_payroll_month_rules", rules("2024-05", true, 120));
  // Under both APPROVED and PAID, saving gives the attendance lock message while reading still
  // works. x1.20 stays stored throughout.
  for (const char* status : {"APPROVED", "PAID"}) {
    set_run_status(t, run, status);
    EXPECT_EQ(t.err("save_payroll_month_rules", rules("2024-05", false, 100)), locked);
    t.ok("get_payroll_month_rules", {{"period", "2024-05"}});
  }
  EXPECT_EQ(t.ok("get_payroll_month_rules", {{"period", "2024-05"}})["bonusMultiplier"], 120);
  set_run_status(t, run, "VOID");
  // Once the run is VOID, the month accepts new rules again.
  t.ok("save_payroll_month_rules", rules("2024-05", false, 100));
}

TEST(PayrollMonthRules, OnlyTheOwnerReachesMonthRules) {
  TestApp t;
  t.sign_in_as("MANAGER");
  // MANAGER is refused both reading and saving.
  EXPECT_EQ(t.err("get_payroll_month_rules", {{"period", "2024-05"}}), "You do not have permission to do this.");
  EXPECT_EQ(t.err("save_payroll_month_rules", rules("2024-05", true, 100)), "You do not have permission to do this.");
}
