// The payroll commands through the headless driver, as a separate process on
// a prepared data folder.

#include <argon2.h>
#include <gtest/gtest.h>

#include "core/crypto.hpp"
#include "payroll_fixture.hpp"
#include "support/process.hpp"

using namespace ombrelin;
using namespace payroll_fixture;
using nlohmann::json;

namespace {

// The owner's sign-in pair. seed_owner_with_password stores these values and login_request sends
// them again, so the two must stay equal. If they differ, the first answer of every driver run is
// a refusal.
constexpr const char* kOwnerEmail = "owner@gym.test";
constexpr const char* kOwnerPassword = "correct horse";

// Builds an Argon2id encoded hash for the password_hash column. It uses time cost 2, 1024 KiB of
// memory, one lane, a fresh 16-byte random salt and a 32-byte digest.
std::string argon2id_hash(const std::string& password) {
  const auto salt = crypto::random_bytes(16);
  // argon2_encodedlen sizes the buffer for exactly these parameters, counting the closing NUL. The
  // string starts as all NULs, so the written text is always terminated inside it.
  std::string encoded(argon2_encodedlen(2, 1024, 1, salt.size(), 32, Argon2_id), '\0');
  const int rc = argon2id_hash_encoded(2, 1024, 1, password.data(), password.size(), salt.data(), salt.size(), 32,
                                       encoded.data(), encoded.size());
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
  // returning void and this one returns a string. A failed hash is recorded and the test goes on.
  EXPECT_EQ(rc, ARGON2_OK);
  // The encoder writes a C string that can be shorter than the computed length. Cutting at the
  // first NUL leaves only the encoded text.
  encoded.resize(encoded.find('\0'));
  return encoded;
}

// A finished gym with an owner who can sign in by e-mail; answers the
// owner's id.
std::string seed_owner_with_password(TestApp& t) {
  // add_user supplies the OWNER row. The e-mail and hash are then added by a direct UPDATE, bound
  // positionally as ?1, ?2, ?3.
  const auto owner = t.add_user("OWNER", "boss");
  auto conn = t.db();
  db::execute(*conn, "UPDATE users SET email = ?1, password_hash = ?2 WHERE id = ?3", kOwnerEmail,
              argon2id_hash(kOwnerPassword), owner);
  return owner;
}

// dump() with no indent writes the whole cmd/args object on one line. args defaults to an empty
// object, not null, for commands that take no arguments.
std::string request(const std::string& cmd, const json& args = json::object()) {
  return json{{"cmd", cmd}, {"args", args}}.dump();
}

// The answer lines of a driver run, events left out.
std::vector<json> answers(const testing_support::ProcessResult& result) {
  // Each output line is parsed as JSON, so a non-JSON line throws and fails the test. Lines
  // carrying an "event" key are dropped, which leaves one answer per request in sending order; the
  // tests index answers by that position.
  std::vector<json> out;
  for (const auto& line : result.out_lines()) {
    auto parsed = json::parse(line);
    if (!parsed.contains("event")) out.push_back(parsed);
  }
  return out;
}

// Sent first in each run that must be signed in. The third test shows that a run without it gets
// "Please sign in again." for every payroll command.
std::string login_request() {
  return request("local_email_login", {{"email", kOwnerEmail}, {"password", kOwnerPassword}});
}

}  // namespace

TEST(PayrollDriver, StaffDaysRulesAndSalariesWorkThroughTheDriver) {
  TestApp t;
  t.seed_gym();
  seed_owner_with_password(t);
  const auto staff = t.add_user("TRAINER", "tara");
  // The raw scan runs from 08:58:00 to 17:03:00, which is 8 h 05 min. That is the 485 minutes read
  // before the correction and again after the correction is deleted.
  seed_scan(t, staff, "2024-05-06", "08:58:00", "17:03:00");

  // The test's own handle is closed before run_driver, so the separate process opens the data
  // folder without this process still holding it.
  t.close();

  // The correction that follows sets the same day to 09:00-17:00, which is 480 minutes.
  const json month = {{"month", "2024-05"}};
  const json fix = {{"input",
                     {{"userId", staff}, {"workDate", "2024-05-06"}, {"firstIn", "09:00"}, {"lastOut", "17:00"},
                      {"reason", "Scanner was down"}}}};
  // Eight requests in one process: sign in, month view, correction, month view again, June rules
  // saved and read, then a salary saved and listed. The answers are checked by these positions.
  auto result = testing_support::run_driver(
      t.data_dir().string(),
      {login_request(), request("staff_attendance_month", month), request("save_attendance_correction", fix),
       request("staff_attendance_month", month),
       request("save_payroll_month_rules", {{"period", "2024-06"}, {"enableBonuses", true}, {"bonusMultiplier", 150}}),
       request("get_payroll_month_rules", {{"period", "2024-06"}}),
       request("save_salary_config", {{"userId", staff}, {"config", monthly_config(5'000'000)}}),
       request("list_salary_configs")});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto lines = answers(result);
  ASSERT_EQ(lines.size(), 8u) << result.out;
  ASSERT_EQ(lines[0]["ok"], true) << "the owner could not sign in: " << lines[0].dump();

  // Finds the staff member's row and takes its first day. A missing row yields null, so the field
  // checks that follow fail by comparison.
  auto day_of = [&](const json& rows) {
    for (const auto& row : rows) {
      if (row["userId"] == staff) return row["days"][0];
    }
    return json();
  };
  EXPECT_EQ(day_of(lines[1]["ok"])["minutes"], 485);
  EXPECT_TRUE(lines[2]["ok"].is_null()) << lines[2].dump();
  EXPECT_EQ(day_of(lines[3]["ok"])["minutes"], 480);
  EXPECT_EQ(day_of(lines[3]["ok"])["source"], "CORRECTION");
  // The correction's id is read from the day row so the second run can delete it by id.
  const std::string correction_id = day_of(lines[3]["ok"])["id"];
  EXPECT_TRUE(lines[4]["ok"].is_null()) << lines[4].dump();
  EXPECT_EQ(lines[5]["ok"]["bonusMultiplier"], 150);
  EXPECT_EQ(lines[5]["ok"]["saved"], true);
  EXPECT_TRUE(lines[6]["ok"].is_null()) << lines[6].dump();
  // The last row for this user decides. Its rateCents must read back the 5,000,000 sent through
  // monthly_config.
  bool listed = false;
  for (const auto& row : lines[7]["ok"]) {
    if (row["userId"] == staff) listed = row["config"]["rateCents"] == 5'000'000;
  }
  EXPECT_TRUE(listed) << lines[7].dump();

  // A second driver run on the same folder: the correction was stored.
  result = testing_support::run_driver(
      t.data_dir().string(),
      {login_request(), request("delete_attendance_correction", {{"id", correction_id}}),
       request("staff_attendance_month", month), request("delete_attendance_correction", {{"id", correction_id}})});
  // Both deletes use the same id. The first returns null and the month view falls back to the
  // stored scan's 485 minutes; the second reports the correction as already removed.
  const auto again = answers(result);
  ASSERT_EQ(again.size(), 4u) << result.out;
  ASSERT_EQ(again[0]["ok"], true) << again[0].dump();
  EXPECT_TRUE(again[1]["ok"].is_null()) << again[1].dump();
  EXPECT_EQ(day_of(again[2]["ok"])["minutes"], 485);
  EXPECT_EQ(again[3]["err"], "That correction was already removed.");
}

TEST(PayrollDriver, PayRunLifeCycleWorksThroughTheDriver) {
  TestApp t;
  t.seed_gym();
  seed_owner_with_password(t);
  const auto staff = t.add_user("TRAINER", "tara");
  // Two 8-hour days at the DAILY rate of 10,000 in the inserted salary row give a base and net of
  // 20,000.
  for (const char* date : {"2024-05-02", "2024-05-03"}) seed_scan(t, staff, date, "09:00:00", "17:00:00");
  {
    auto conn = t.db();
    // The salary row is written straight into salary_configs, bypassing save_salary_config, with
    // 'x' as updated_at. It sets pay_type DAILY, 10,000 cents, 26 working days and proration on.
    db::execute(*conn,
                "INSERT INTO salary_configs(user_id, pay_type, rate_cents, working_days, prorate, updated_at) "
                "VALUES (?1, 'DAILY', 10000, 26, 1, 'x')",
                staff);
  }
  t.close();
  // create_payroll_run is sent twice for May. The first builds the run, the second is refused as a
  // duplicate, and the list then holds that one run.
  auto result = testing_support::run_driver(
      t.data_dir().string(),
      {login_request(), request("create_payroll_run", {{"period", "2024-05"}}),
       request("create_payroll_run", {{"period", "2024-05"}}), request("list_payroll_runs")});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  auto lines = answers(result);
  ASSERT_EQ(lines.size(), 4u) << result.out;
  ASSERT_EQ(lines[0]["ok"], true) << "the owner could not sign in: " << lines[0].dump();
  const auto& view = lines[1]["ok"];
  ASSERT_TRUE(view.is_object()) << lines[1].dump();
  const std::string run_id = view["run"]["id"];
  const std::string slip_id = view["payslips"][0]["id"];
  EXPECT_EQ(view["run"]["totalNetCents"], 20'000);
  EXPECT_EQ(lines[2]["err"], "There is already a pay run for this month. Open it, or void it to start again.");
  EXPECT_EQ(lines[3]["ok"][0]["id"], run_id);

  // A second process covers the run's later life: one refused and one accepted payslip change,
  // recalculation, the approve-before-paid order, the payment-method and void-reason checks, then
  // a final read.
  result = testing_support::run_driver(
      t.data_dir().string(),
      {login_request(),
       request("update_payslip", {{"id", slip_id}, {"bonusCents", 9223372036854775807LL}, {"deductionCents", 0}}),
       request("update_payslip", {{"id", slip_id}, {"bonusCents", 5'000}, {"deductionCents", 1'000},
                                  {"notes", "Covered a shift"}}),
       request("recalculate_payroll_run", {{"id", run_id}}),
       request("mark_payroll_paid", {{"id", run_id}, {"method", "CASH"}}),
       request("approve_payroll_run", {{"id", run_id}}),
       request("mark_payroll_paid", {{"id", run_id}, {"method", "cash"}}),
       request("mark_payroll_paid", {{"id", run_id}, {"method", "CASH"}}),
       request("void_payroll_run", {{"id", run_id}, {"reason", "ok"}}),
       request("void_payroll_run", {{"id", run_id}, {"reason", "  n/a  "}}),
       request("get_payroll_run", {{"id", run_id}})});
  lines = answers(result);
  ASSERT_EQ(lines.size(), 11u) << result.out;
  ASSERT_EQ(lines[0]["ok"], true) << lines[0].dump();
  // A bonus of INT64_MAX is refused with the same message as a negative amount. The payslip
  // therefore holds only the next request's 5,000 bonus and 1,000 deduction.
  EXPECT_EQ(lines[1]["err"], "Enter amounts of zero or more.");
  EXPECT_TRUE(lines[2]["ok"].is_null()) << lines[2].dump();
  const auto& recalculated = lines[3]["ok"];
  ASSERT_TRUE(recalculated.is_object()) << lines[3].dump();
  // Recalculation gives the payslip a new id yet keeps its notes. The net becomes 20,000 + 5,000 -
  // 1,000 = 24,000.
  EXPECT_NE(recalculated["payslips"][0]["id"], slip_id);
  EXPECT_EQ(recalculated["payslips"][0]["notes"], "Covered a shift");
  EXPECT_EQ(recalculated["run"]["totalNetCents"], 24'000);
  EXPECT_EQ(lines[4]["err"], "Approve the pay run before marking it paid.");
  EXPECT_TRUE(lines[5]["ok"].is_null());
  // "cash" is refused where "CASH" is then accepted, so the method is matched case for case.
  EXPECT_EQ(lines[6]["err"], "Choose how staff were paid.");
  EXPECT_TRUE(lines[7]["ok"].is_null());
  // A reason of "ok" is refused. "  n/a  " is accepted and stored trimmed as "n/a".
  EXPECT_EQ(lines[8]["err"], "Give a reason for voiding this pay run.");
  EXPECT_TRUE(lines[9]["ok"].is_null());
  const auto& run = lines[10]["ok"]["run"];
  EXPECT_EQ(run["status"], "VOID");
  EXPECT_EQ(run["voidReason"], "n/a");
  // Voiding keeps the payment method. paidAt has 19 characters, a date and time with no zone,
  // while approvedAt ends in 'Z'.
  EXPECT_EQ(run["paidMethod"], "CASH");
  EXPECT_EQ(run["paidAt"].get<std::string>().size(), 19u);
  EXPECT_EQ(run["approvedAt"].get<std::string>().back(), 'Z');
}

TEST(PayrollDriver, PayrollCommandsAskForASignInThroughTheDriver) {
  TestApp t;
  // Only the gym is seeded and no one signs in. Each call still gets the sign-in answer, even
  // where the id "x" names no record.
  t.seed_gym();
  const std::vector<std::string> calls = {
      request("staff_attendance_month", {{"month", "2024-05"}}),
      request("save_attendance_correction",
              {{"input", {{"userId", "u"}, {"workDate", "2024-05-06"}, {"firstIn", "09:00"}, {"reason", "r"}}}}),
      request("delete_attendance_correction", {{"id", "x"}}),
      request("list_salary_configs"),
      request("save_salary_config", {{"userId", "u"}, {"config", monthly_config(1)}}),
      request("get_payroll_month_rules", {{"period", "2024-05"}}),
      request("save_payroll_month_rules", {{"period", "2024-05"}, {"enableBonuses", true}, {"bonusMultiplier", 100}}),
      request("list_payroll_runs"),
      request("get_payroll_run", {{"id", "x"}}),
      request("create_payroll_run", {{"period", "2024-05"}}),
      request("recalculate_payroll_run", {{"id", "x"}}),
      request("update_payslip", {{"id", "x"}, {"bonusCents", 0}, {"deductionCents", 0}}),
      request("approve_payroll_run", {{"id", "x"}}),
      request("mark_payroll_paid", {{"id", "x"}, {"method", "CASH"}}),
      request("void_payroll_run", {{"id", "x"}, {"reason", "mistake"}}),
  };
  t.close();
  const auto result = testing_support::run_driver(t.data_dir().string(), calls);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto lines = answers(result);
  // One answer per command sent.
  ASSERT_EQ(lines.size(), calls.size()) << result.out;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // value("err", "") gives an empty string for an answer without err. A command that succeeds
    // without a sign-in therefore fails here, with its request text printed.
    EXPECT_EQ(lines[i].value("err", ""), "Please sign in again.") << calls[i];
  }
}
