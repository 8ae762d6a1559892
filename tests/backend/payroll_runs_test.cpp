// Pay runs through the dispatcher: creation from days, salaries and month
// rules, recalculation that keeps adjustments, manual adjustments, and the
// life cycle draft -> approved -> paid with void as the way out.

#include <gtest/gtest.h>

#include <limits>

#include "payroll/checked_cents.hpp"
#include "payroll_fixture.hpp"

using namespace ombrelin;
using namespace payroll_fixture;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// The month most tests create runs for. seed_crew's scans all fall inside it.
constexpr const char* kPeriod = "2024-05";

// Saves through the command, so the stored salary passes the same checks as one sent from the
// pages.
void set_salary(TestApp& t, const std::string& user_id, const json& config) {
  t.ok("save_salary_config", {{"userId", user_id}, {"config", config}});
}

// monthly_config with payType DAILY, so rateCents becomes a day rate.
json daily_config(int64_t rate) {
  json c = monthly_config(rate);
  c["payType"] = "DAILY";
  return c;
}

ordered_json create(TestApp& t, const std::string& period = kPeriod) {
  return t.ok("create_payroll_run", {{"period", period}});
}

// Returns the first payslip whose userId matches, or nullptr when the user has none.
const ordered_json* slip_of(const ordered_json& view, const std::string& user_id) {
  for (const auto& slip : view["payslips"]) {
    if (slip["userId"] == user_id) return &slip;
  }
  return nullptr;
}

// The stored total against the sum of the stored payslips.
void expect_total_matches(TestApp& t, const std::string& run_id) {
  auto conn = t.db();
  const int64_t total = db::scalar_integer(*conn, "SELECT total_net_cents FROM payroll_runs WHERE id = ?1", run_id);
  // COALESCE makes a run without payslips sum to 0 rather than NULL, matching an emptied run's
  // stored total of 0.
  const int64_t sum =
      db::scalar_integer(*conn, "SELECT COALESCE(SUM(net_cents), 0) FROM payslips WHERE run_id = ?1", run_id);
  EXPECT_EQ(total, sum) << run_id;
}

// Today plus one month, clamped to a real day of that month, then cut to "YYYY-MM". This is the
// first month create_payroll_run must refuse.
std::string next_month() {
  return format_date(add_months_clamped(*parse_date(local_today()), 1)).substr(0, 7);
}

// The update_payslip arguments. notes is sent only when given, so null leaves the key out
// entirely.
json adjust(const std::string& payslip_id, int64_t bonus, int64_t deduction, const json& notes = nullptr) {
  json args{{"id", payslip_id}, {"bonusCents", bonus}, {"deductionCents", deduction}};
  if (!notes.is_null()) args["notes"] = notes;
  return args;
}

struct Crew {
  std::string owner, amy, bob;
};

// Amy: day rate 10,000 with three scan days; Bob: monthly 2,600,000 over 26
// working days with one day; the owner has no salary.
Crew seed_crew(TestApp& t) {
  Crew crew;
  crew.owner = t.sign_in_as("OWNER");
  crew.amy = t.add_user("TRAINER", "amy");
  crew.bob = t.add_user("FRONT_DESK", "bob");
  set_user_name(t, crew.amy, "Amy Adams");
  set_user_name(t, crew.bob, "Bob Brown");
  set_salary(t, crew.amy, daily_config(10'000));
  set_salary(t, crew.bob, monthly_config(2'600'000));
  // Each of Amy's days is 09:00-17:00, 480 minutes, so three days at 10,000 give 30,000.
  for (const char* date : {"2024-05-02", "2024-05-03", "2024-05-06"}) {
    seed_scan(t, crew.amy, date, "09:00:00", "17:00:00");
  }
  // Bob's single day is 09:00-13:00. With proration on in monthly_config, 2,600,000 x 1/26 =
  // 100,000.
  seed_scan(t, crew.bob, "2024-05-02", "09:00:00", "13:00:00");
  return crew;
}

}  // namespace

TEST(PayrollRuns, CreateBuildsADraftFromDaysSalariesAndRules) {
  TestApp t;
  const auto crew = seed_crew(t);
  // The saved x1.50 changes no amount here. monthly_config sets bonusType NONE, so the rules only
  // appear in the view.
  t.ok("save_payroll_month_rules", {{"period", kPeriod}, {"enableBonuses", true}, {"bonusMultiplier", 150}});
  const auto view = create(t);

  const auto& run = view["run"];
  std::vector<std::string> keys;
  // items() on ordered_json walks keys in insertion order, so this check fixes the run object's
  // field order as well as its names.
  for (const auto& [key, value] : run.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "period", "status", "currency", "totalNetCents", "staffCount",
                                            "paidMethod", "paidAt", "voidReason", "createdAt", "approvedAt"}));
  EXPECT_EQ(run["period"], kPeriod);
  EXPECT_EQ(run["status"], "DRAFT");
  EXPECT_EQ(run["currency"], "LKR");
  EXPECT_EQ(run["staffCount"], 2);
  EXPECT_EQ(run["totalNetCents"], 30'000 + 100'000);
  EXPECT_TRUE(run["approvedAt"].is_null());
  EXPECT_EQ(view["rules"].dump(), ordered_json({{"period", kPeriod}, {"enableBonuses", true},
                                                {"bonusMultiplier", 150}, {"saved", true}})
                                      .dump());

  // Amy sorts ahead of Bob by name. Her 1,440 minutes are 3 x 480.
  ASSERT_EQ(view["payslips"].size(), 2u);
  const auto& amy = view["payslips"][0];
  EXPECT_EQ(amy.dump(), ordered_json({{"id", amy["id"]},
                                      {"userId", crew.amy},
                                      {"staffName", "Amy Adams"},
                                      {"role", "TRAINER"},
                                      {"payType", "DAILY"},
                                      {"rateCents", 10'000},
                                      {"daysWorked", 3},
                                      {"minutesWorked", 1'440},
                                      {"overtimeMinutes", 0},
                                      {"baseCents", 30'000},
                                      {"overtimeCents", 0},
                                      {"allowanceCents", 0},
                                      {"ruleBonusCents", 0},
                                      {"bonusCents", 0},
                                      {"fixedDeductionCents", 0},
                                      {"manualDeductionCents", 0},
                                      {"deductionCents", 0},
                                      {"grossCents", 30'000},
                                      {"netCents", 30'000},
                                      {"notes", nullptr}})
                         .dump());
  EXPECT_EQ(view["payslips"][1]["baseCents"], 100'000);  // 1 of 26 days of 2,600,000
  EXPECT_EQ(audit_details(t, "CREATE"), kPeriod);
  expect_total_matches(t, run["id"]);
  // Reading the run back returns exactly the view that create returned.
  EXPECT_EQ(t.ok("get_payroll_run", {{"id", run["id"]}}).dump(), view.dump());
}

TEST(PayrollRuns, WhoIsPaidDependsOnStatusAndRecordedDaysAndNamesSortByteWise) {
  TestApp t;
  t.sign_in_as("OWNER");
  const auto idle = t.add_user("TRAINER", "idle");                // active, no day: paid for 0 days
  const auto gone = t.add_user("TRAINER", "gone", "SUSPENDED");   // suspended, no day: not paid
  const auto left = t.add_user("TRAINER", "left", "SUSPENDED");   // suspended, one day: paid
  const auto none = t.add_user("TRAINER", "none");                // no salary: never paid
  set_user_name(t, idle, "bella");
  set_user_name(t, gone, "Carl");
  set_user_name(t, left, "Zoe");
  // The same unprorated 500,000 monthly salary goes to three of them; none gets no salary at all.
  json flat = monthly_config(500'000);
  flat["prorate"] = false;
  for (const auto& id : {idle, gone, left}) set_salary(t, id, flat);
  // A scan with no last_out still counts as a worked day for the suspended user.
  seed_scan(t, left, "2024-05-09", "09:00:00");
  seed_scan(t, none, "2024-05-09", "09:00:00", "17:00:00");

  const auto view = create(t);
  // Byte-wise, 'Z' (0x5A) comes before 'b' (0x62), so "Zoe" precedes "bella".
  std::vector<std::string> names;
  for (const auto& slip : view["payslips"]) names.push_back(slip["staffName"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Zoe", "bella"}));  // capitals first
  // Without proration, the one day pays the full 500,000.
  EXPECT_EQ((*slip_of(view, left))["daysWorked"], 1);
  EXPECT_EQ((*slip_of(view, left))["baseCents"], 500'000);
  EXPECT_EQ((*slip_of(view, idle))["daysWorked"], 0);
}

TEST(PayrollRuns, CreateRefusesBadMonthsDuplicatesAndMissingSalaries) {
  TestApp t;
  const auto owner = t.sign_in_as("OWNER");
  const std::string bad_month = "Choose this month or an earlier one.";
  // A 13th month, an unpadded month and the month after today are all refused with the same
  // message.
  for (const std::string& period : {std::string("2024-13"), std::string("2024-5"), next_month()}) {
    EXPECT_EQ(t.err("create_payroll_run", {{"period", period}}), bad_month) << period;
  }
  // With no salary configured, no run row is written.
  EXPECT_EQ(t.err("create_payroll_run", {{"period", kPeriod}}),
            "Set up salaries first (Payroll → Salaries), then create the pay run.");
  EXPECT_EQ(count(t, "SELECT COUNT(*) FROM payroll_runs"), 0);

  set_salary(t, owner, monthly_config(1'000'000));
  // The current month is accepted while it is still running. May then clashes only with its own
  // second create.
  create(t, local_today().substr(0, 7));  // the current month, before it ends
  create(t);
  EXPECT_EQ(t.err("create_payroll_run", {{"period", kPeriod}}),
            "There is already a pay run for this month. Open it, or void it to start again.");
  EXPECT_EQ(count(t, "SELECT COUNT(*) FROM payroll_runs"), 2);
}

// Bob's rate is set 1 above 100,000,000,000, the limit update_payslip also enforces. create fails
// with the amounts message and writes neither run nor payslips, although Amy's salary is valid.
TEST(PayrollRuns, StoredConfigurationThatFailsItsChecksStopsTheRunWithNothingWritten) {
  TestApp t;
  const auto crew = seed_crew(t);
  {
    auto conn = t.db();
    db::execute(*conn, "UPDATE salary_configs SET rate_cents = 100000000001 WHERE user_id = ?1", crew.bob);
  }
  EXPECT_EQ(t.err("create_payroll_run", {{"period", kPeriod}}), "Enter amounts of zero or more.");
  EXPECT_EQ(count(t, "SELECT COUNT(*) FROM payroll_runs"), 0);
  EXPECT_EQ(count(t, "SELECT COUNT(*) FROM payslips"), 0);
}

TEST(PayrollRuns, CreateNeedsAFinishedSetup) {
  TestApp t;
  seed_crew(t);
  {
    auto conn = t.db();
    // Removing the setup_complete flag is enough for create to refuse with the setup message.
    db::execute(*conn, "DELETE FROM app_meta WHERE key = 'setup_complete'");
  }
  EXPECT_EQ(t.err("create_payroll_run", {{"period", kPeriod}}), "Finish the gym setup first.");
}

TEST(PayrollRuns, RecalculationKeepsAdjustmentsUnderNewPayslipIds) {
  TestApp t;
  const auto crew = seed_crew(t);
  const auto view = create(t);
  const std::string run_id = view["run"]["id"];
  const std::string amy_slip = (*slip_of(view, crew.amy))["id"];
  // Notes are trimmed when stored, so "  Top seller  " comes back as "Top seller".
  t.ok("update_payslip", adjust(amy_slip, 500'000, 1'000, "  Top seller  "));
  expect_total_matches(t, run_id);

  // New attendance, salary and month rules since the run was made.
  seed_scan(t, crew.amy, "2024-05-07", "09:00:00", "18:00:00");
  // The new 09:00-18:00 day is 540 minutes, 60 over the standard day. With overtimeRateCents 0 in
  // the config, that overtime pays nothing.
  json with_bonus = daily_config(12'000);
  with_bonus["bonusType"] = "FLAT";
  with_bonus["bonusRate"] = 10'000;
  set_salary(t, crew.amy, with_bonus);
  t.ok("save_payroll_month_rules", {{"period", kPeriod}, {"enableBonuses", true}, {"bonusMultiplier", 200}});

  // Worked: 4 days x 12,000 = 48,000, and flat 10,000 x 2.00 = 20,000. Adding the kept 500,000
  // bonus and taking the kept 1,000 deduction gives 567,000; Bob adds his 100,000.
  const auto again = t.ok("recalculate_payroll_run", {{"id", run_id}});
  const auto& amy = *slip_of(again, crew.amy);
  EXPECT_NE(amy["id"], amy_slip);
  EXPECT_EQ(amy["bonusCents"], 500'000);
  EXPECT_EQ(amy["manualDeductionCents"], 1'000);
  EXPECT_EQ(amy["notes"], "Top seller");
  EXPECT_EQ(amy["daysWorked"], 4);
  EXPECT_EQ(amy["baseCents"], 48'000);
  EXPECT_EQ(amy["overtimeMinutes"], 60);
  EXPECT_EQ(amy["ruleBonusCents"], 20'000);
  EXPECT_EQ(amy["netCents"], 48'000 + 20'000 + 500'000 - 1'000);
  EXPECT_EQ(again["rules"]["bonusMultiplier"], 200);
  EXPECT_EQ(again["run"]["totalNetCents"], 567'000 + 100'000);
  EXPECT_EQ(audit_details(t, "RECALCULATE"), kPeriod);
  expect_total_matches(t, run_id);
  // The old payslip id no longer exists after recalculation, so adjusting it reports not found.
  EXPECT_EQ(t.err("update_payslip", adjust(amy_slip, 0, 0)), "Payslip not found.");
}

TEST(PayrollRuns, RecalculationWithNobodyLeftEmptiesTheRunWhichCanStillBeApproved) {
  TestApp t;
  const auto crew = seed_crew(t);
  const std::string run_id = create(t)["run"]["id"];
  {
    auto conn = t.db();
    // Both paid staff are suspended and every scan is removed, so nobody qualifies; the owner
    // never had a salary.
    db::execute(*conn, "UPDATE users SET status = 'SUSPENDED' WHERE id IN (?1, ?2)", crew.amy, crew.bob);
    db::execute(*conn, "DELETE FROM staff_attendance");
  }
  const auto view = t.ok("recalculate_payroll_run", {{"id", run_id}});
  EXPECT_EQ(view["run"]["staffCount"], 0);
  EXPECT_EQ(view["run"]["totalNetCents"], 0);
  EXPECT_TRUE(view["payslips"].empty());
  // An empty run is still approvable.
  t.ok("approve_payroll_run", {{"id", run_id}});
}

TEST(PayrollRuns, AdjustingAPayslipRecomputesItsTotalsFromStoredParts) {
  TestApp t;
  const auto crew = seed_crew(t);
  const auto view = create(t);
  const std::string run_id = view["run"]["id"];
  const std::string slip = (*slip_of(view, crew.bob))["id"];
  auto stored = [&] { return *slip_of(t.ok("get_payroll_run", {{"id", run_id}}), crew.bob); };

  // Bob's gross 100,000 + 2,500 = 102,500, minus 600 = 101,900. The UPDATE audit row carries no
  // details.
  t.ok("update_payslip", adjust(slip, 2'500, 600, "Extra shift"));
  auto bob = stored();
  EXPECT_EQ(bob["grossCents"], 102'500);
  EXPECT_EQ(bob["deductionCents"], 600);
  EXPECT_EQ(bob["netCents"], 101'900);
  EXPECT_EQ(bob["notes"], "Extra shift");
  expect_total_matches(t, run_id);
  EXPECT_EQ(audit_details(t, "UPDATE"), "<none>");

  // A 250,000 deduction exceeds gross, so net floors at 0. A whitespace-only note is stored as
  // null.
  t.ok("update_payslip", adjust(slip, 0, 250'000, "   "));
  bob = stored();
  EXPECT_EQ(bob["grossCents"], 100'000);
  EXPECT_EQ(bob["deductionCents"], 250'000);
  EXPECT_EQ(bob["netCents"], 0);
  EXPECT_TRUE(bob["notes"].is_null());
  expect_total_matches(t, run_id);

  // Manual amounts replace the earlier ones rather than adding to them. Zeros bring the payslip
  // back to the calculated 100,000.
  t.ok("update_payslip", adjust(slip, 0, 0));
  bob = stored();
  EXPECT_EQ(bob["grossCents"], 100'000);
  EXPECT_EQ(bob["netCents"], 100'000);
  expect_total_matches(t, run_id);
}

TEST(PayrollRuns, ManualAmountsOutsideTheSalaryLimitLeaveThePayslipAsItWas) {
  TestApp t;
  const auto crew = seed_crew(t);
  const auto view = create(t);
  const std::string run_id = view["run"]["id"];
  const std::string slip = (*slip_of(view, crew.amy))["id"];
  // 100,000,000,000 is accepted as the inclusive limit for both amounts. The following normal
  // change with a note is the state that must survive the refusals.
  t.ok("update_payslip", adjust(slip, 100'000'000'000, 100'000'000'000));  // at the limit
  t.ok("update_payslip", adjust(slip, 700, 0, "kept"));
  const auto before = t.ok("get_payroll_run", {{"id", run_id}}).dump();

  const int64_t kMax = std::numeric_limits<int64_t>::max();
  // INT64_MAX, one over the limit, and negatives are all refused with the same message.
  const std::pair<int64_t, int64_t> refused[] = {{kMax, 0}, {0, kMax}, {100'000'000'001, 0}, {-1, 0}, {0, -1}};
  for (const auto& [bonus, deduction] : refused) {
    EXPECT_EQ(t.err("update_payslip", adjust(slip, bonus, deduction, "changed")), "Enter amounts of zero or more.")
        << bonus << " " << deduction;
  }
  // The whole view, note included, is unchanged after the refusals.
  EXPECT_EQ(t.ok("get_payroll_run", {{"id", run_id}}).dump(), before);
  expect_total_matches(t, run_id);
}

TEST(PayrollRuns, StoredAmountsThatOverflowFailWithoutChangingThePayslipOrTheTotal) {
  TestApp t;
  const auto crew = seed_crew(t);
  const auto view = create(t);
  const std::string run_id = view["run"]["id"];
  const std::string amy_slip = (*slip_of(view, crew.amy))["id"];
  const std::string bob_slip = (*slip_of(view, crew.bob))["id"];
  // A restored database with a base pay no validated salary can give.
  {
    auto conn = t.db();
    // A base of INT64_MAX - 10 plus an 11-cent bonus leaves 64 bits, so the update fails with the
    // checked-sum message.
    db::execute(*conn, "UPDATE payslips SET base_cents = ?1 WHERE id = ?2",
                std::numeric_limits<int64_t>::max() - 10, amy_slip);
  }
  EXPECT_EQ(t.err("update_payslip", adjust(amy_slip, 11, 0)), std::string(payroll::cents::kTooLarge));
  // Another payslip's net pay so large that the run total cannot be formed:
  // the adjustment is refused as a whole, not stored beside a stale total.
  {
    auto conn = t.db();
    // With Amy's net at INT64_MAX, Bob's net cannot be added into the run total. The failure comes
    // back prefixed "Database error: ", and the view is unchanged, so Bob's payslip was not stored
    // either.
    db::execute(*conn, "UPDATE payslips SET net_cents = ?1 WHERE id = ?2", std::numeric_limits<int64_t>::max(),
                amy_slip);
  }
  const auto before = t.ok("get_payroll_run", {{"id", run_id}});
  const auto message = t.err("update_payslip", adjust(bob_slip, 5, 0, "x"));
  EXPECT_EQ(message.rfind("Database error: ", 0), 0u) << message;
  EXPECT_EQ(t.ok("get_payroll_run", {{"id", run_id}}).dump(), before.dump());
}

TEST(PayrollRuns, LifeCycleFromDraftToPaidAndItsRefusals) {
  TestApp t;
  const auto crew = seed_crew(t);
  const auto view = create(t);
  const std::string run_id = view["run"]["id"];
  const std::string slip = view["payslips"][0]["id"];

  // Marking paid needs APPROVED status, so a draft is refused.
  EXPECT_EQ(t.err("mark_payroll_paid", {{"id", run_id}, {"method", "CASH"}}),
            "Approve the pay run before marking it paid.");
  t.ok("approve_payroll_run", {{"id", run_id}});
  EXPECT_EQ(t.err("approve_payroll_run", {{"id", run_id}}), "Only draft pay runs can be approved.");
  EXPECT_EQ(t.err("recalculate_payroll_run", {{"id", run_id}}), "Only draft pay runs can be recalculated.");
  // Approval freezes the run: a second approval, recalculation and payslip changes are all
  // refused.
  EXPECT_EQ(t.err("update_payslip", adjust(slip, 1, 0)), "This pay run is approved. Payslips can no longer change.");
  // The method is matched exactly. Lowercase, a leading space, an unlisted method and an empty
  // string are all refused.
  for (const char* method : {"cash", " CASH", "CHEQUE", ""}) {
    EXPECT_EQ(t.err("mark_payroll_paid", {{"id", run_id}, {"method", method}}), "Choose how staff were paid.");
  }
  t.ok("mark_payroll_paid", {{"id", run_id}, {"method", "CASH"}});
  // Once PAID, the run is no longer APPROVED, so a second payment is refused with the approval
  // message.
  EXPECT_EQ(t.err("mark_payroll_paid", {{"id", run_id}, {"method", "CARD"}}),
            "Approve the pay run before marking it paid.");
  EXPECT_EQ(t.err("update_payslip", adjust(slip, 1, 0)), "This pay run is approved. Payslips can no longer change.");

  const auto run = t.ok("get_payroll_run", {{"id", run_id}})["run"];
  EXPECT_EQ(run["status"], "PAID");
  EXPECT_EQ(run["paidMethod"], "CASH");
  const std::string paid_at = run["paidAt"];
  const std::string approved_at = run["approvedAt"];
  const std::string created_at = run["createdAt"];
  EXPECT_EQ(paid_at.size(), 19u) << paid_at;  // local wall-clock time, no zone
  EXPECT_EQ(paid_at.substr(0, 10), local_today());
  // approvedAt is 20 characters ending in 'Z', a UTC time, and createdAt ends the same way.
  EXPECT_EQ(approved_at.size(), 20u);
  EXPECT_EQ(approved_at.back(), 'Z');
  EXPECT_EQ(created_at.back(), 'Z');
  // The MARK_PAID audit row records the method. The APPROVE row records no details.
  EXPECT_EQ(audit_details(t, "MARK_PAID"), "CASH");
  EXPECT_EQ(audit_details(t, "APPROVE"), "<none>");
}

TEST(PayrollRuns, ApprovalLocksTheMonthAndVoidingFreesItForANewRun) {
  TestApp t;
  const auto crew = seed_crew(t);
  const std::string first = create(t)["run"]["id"];
  const std::string locked = "This month's pay run is already approved. Void it before changing attendance.";
  const json fix = {{"input",
                     {{"userId", crew.amy}, {"workDate", "2024-05-08"}, {"firstIn", "09:00"}, {"reason", "r"}}}};
  const json rules = {{"period", kPeriod}, {"enableBonuses", false}, {"bonusMultiplier", 100}};
  t.ok("save_attendance_correction", fix);  // a draft locks nothing
  t.ok("approve_payroll_run", {{"id", first}});
  // After approval, both an attendance correction and month rules for May give the lock message.
  // Paying afterwards keeps that lock.
  EXPECT_EQ(t.err("save_attendance_correction", fix), locked);
  EXPECT_EQ(t.err("save_payroll_month_rules", rules), locked);
  t.ok("mark_payroll_paid", {{"id", first}, {"method", "BANK_TRANSFER"}});

  // "ok" is refused as a void reason.
  EXPECT_EQ(t.err("void_payroll_run", {{"id", first}, {"reason", "ok"}}), "Give a reason for voiding this pay run.");
  EXPECT_EQ(t.err("void_payroll_run", {{"id", "no-such-run"}, {"reason", " \t "}}),
            "Give a reason for voiding this pay run.");  // before the run is looked up
  // The reason is stored trimmed as "n/a", and the audit row shows the same.
  t.ok("void_payroll_run", {{"id", first}, {"reason", "  n/a  "}});
  EXPECT_EQ(t.err("void_payroll_run", {{"id", first}, {"reason", "again"}}), "This pay run is already void.");
  EXPECT_EQ(audit_details(t, "VOID"), "n/a");
  const auto voided = t.ok("get_payroll_run", {{"id", first}});
  EXPECT_EQ(voided["run"]["voidReason"], "n/a");
  EXPECT_EQ(voided["run"]["status"], "VOID");
  EXPECT_EQ(voided["payslips"].size(), 2u);  // kept as a record

  // Once the run is voided, May takes corrections and rules again. A second run for May can then
  // be created beside the voided one.
  t.ok("save_attendance_correction", fix);
  t.ok("save_payroll_month_rules", rules);
  const std::string second = create(t)["run"]["id"];
  const auto list = t.ok("list_payroll_runs");
  ASSERT_EQ(list.size(), 2u);
  // The newer of the two May runs is listed first.
  EXPECT_EQ(list[0]["id"], second);
  EXPECT_EQ(list[1]["id"], first);
}

TEST(PayrollRuns, ListShowsTheNewestMonthFirst) {
  TestApp t;
  const auto crew = seed_crew(t);
  // Runs are created out of order, yet the list comes back by month, newest first.
  const std::string april = create(t, "2024-04")["run"]["id"];
  const std::string june = create(t, "2024-06")["run"]["id"];
  const std::string may = create(t, "2024-05")["run"]["id"];
  std::vector<std::string> order;
  for (const auto& run : t.ok("list_payroll_runs")) order.push_back(run["id"]);
  EXPECT_EQ(order, (std::vector<std::string>{june, may, april}));
}

TEST(PayrollRuns, UnknownIdsAreReportedByName) {
  TestApp t;
  t.sign_in_as("OWNER");
  for (const char* cmd : {"get_payroll_run", "recalculate_payroll_run", "approve_payroll_run"}) {
    // Each id-taking run command reports the unknown run by name.
    EXPECT_EQ(t.err(cmd, {{"id", "nope"}}), "Pay run not found.") << cmd;
  }
  EXPECT_EQ(t.err("mark_payroll_paid", {{"id", "nope"}, {"method", "CASH"}}), "Pay run not found.");
  EXPECT_EQ(t.err("void_payroll_run", {{"id", "nope"}, {"reason", "mistake"}}), "Pay run not found.");
  // An unknown payslip id gets its own not-found message.
  EXPECT_EQ(t.err("update_payslip", adjust("nope", 0, 0)), "Payslip not found.");
}

TEST(PayrollRuns, OnlyTheOwnerReachesPayRuns) {
  TestApp t;
  t.sign_in_as("MANAGER");
  // Every pay-run command with throwaway arguments. MANAGER gets the permission message for all
  // eight.
  const std::pair<const char*, json> calls[] = {
      {"list_payroll_runs", json::object()},
      {"get_payroll_run", {{"id", "x"}}},
      {"create_payroll_run", {{"period", kPeriod}}},
      {"recalculate_payroll_run", {{"id", "x"}}},
      {"update_payslip", adjust("x", 0, 0)},
      {"approve_payroll_run", {{"id", "x"}}},
      {"mark_payroll_paid", {{"id", "x"}, {"method", "CASH"}}},
      {"void_payroll_run", {{"id", "x"}, {"reason", "mistake"}}},
  };
  for (const auto& [cmd, args] : calls) {
    EXPECT_EQ(t.err(cmd, args), "You do not have permission to do this.") << cmd;
  }
}
