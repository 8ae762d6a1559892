// Selling and cancelling plans, and the dates a plan runs between.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/gym_fixtures.hpp"
#include "db/meta.hpp"
#include "payments/plan_dates.hpp"

using namespace ombrelin;
using namespace gym_fixtures;
using nlohmann::json;
using testing_support::TestApp;

// The expected ends are the last day the plan covers: the start moved on by count units, with the
// day clamped to the length of the target month, then one day earlier. For example, 2024-01-31
// plus one month clamps to 2024-02-29 and ends 2024-02-28, and 2024-11-30 plus three months clamps
// to 2025-02-28 and ends 2025-02-27. A one-day plan ends on its start day, and 9999-12-01 can
// still reach 9999-12-31.
TEST(PlanEndDate, LastDayOfAPlan) {
  struct Case {
    const char* start;
    int64_t count;
    const char* unit;
    const char* end;
  };
  const Case cases[] = {
      {"2024-01-15", 1, "MONTHS", "2024-02-14"}, {"2024-01-31", 1, "MONTHS", "2024-02-28"},
      {"2023-03-31", 1, "MONTHS", "2023-04-29"}, {"2024-02-29", 12, "MONTHS", "2025-02-27"},
      {"2023-12-01", 1, "MONTHS", "2023-12-31"}, {"2024-11-30", 3, "MONTHS", "2025-02-27"},
      {"2024-05-10", 1, "DAYS", "2024-05-10"},   {"2024-04-01", 30, "DAYS", "2024-04-30"},
      {"2024-12-31", 2, "DAYS", "2025-01-01"},   {"9999-12-01", 1, "MONTHS", "9999-12-31"},
  };
  // The streamed start, count and unit label each failing case, because the loop runs them all
  // under one test.
  for (const auto& c : cases) {
    EXPECT_EQ(format_date(payments::plan_end_date(*parse_date(c.start), c.count, c.unit)), c.end)
        << c.start << " + " << c.count << " " << c.unit;
  }
}

// Each case must throw AppError. "WEEKS" is not a known unit, and lower-case "days" shows that
// units are matched exactly. The 9999 cases would end in year 10000, and the INT64 extremes cannot
// be added to a date at all.
TEST(PlanEndDate, UnknownUnitOrDateOutsideTheCalendarIsRefused) {
  struct Case {
    const char* start;
    int64_t count;
    const char* unit;
  };
  const Case cases[] = {
      {"2024-01-01", 1, "WEEKS"},       {"2024-01-01", 1, "days"},
      {"9999-12-31", 2, "DAYS"},        {"9999-12-15", 1, "MONTHS"},
      {"2024-01-01", INT64_MAX, "DAYS"}, {"2024-01-01", INT64_MAX, "MONTHS"},
      {"2024-01-01", INT64_MIN, "DAYS"},
  };
  for (const auto& c : cases) {
    try {
      payments::plan_end_date(*parse_date(c.start), c.count, c.unit);
      // This is reached only when no exception was thrown. An exception of any type other than
      // AppError escapes the loop and fails the whole test.
      ADD_FAILURE() << c.start << " + " << c.count << " " << c.unit;
    } catch (const AppError& e) {
      EXPECT_EQ(e.display(), "Could not calculate the plan end date.");
    }
  }
}

namespace {

// Every test in the fixture starts signed in as OWNER, with member Ann and a Monthly package
// priced 5000 for one month. actor keeps the signed-in user's id so that created_by and
// received_by can be compared with it.
struct PaymentsPlans : ::testing::Test {
  TestApp t;
  std::string actor, ann, monthly;
  void SetUp() override {
    actor = t.sign_in_as("OWNER");
    ann = add_member(t, "Ann Perera");
    monthly = add_package(t, "Monthly", 5000, 1, "MONTHS");
  }

  // Builds assign_package arguments that by default sell Monthly to Ann, paid now. update()
  // replaces keys or adds new ones, so {{"payNow", false}} makes an unpaid sale.
  json sale(json changes) {
    json input = {{"memberId", ann}, {"packageId", monthly}, {"payNow", true}};
    input.update(changes);
    return {{"input", input}};
  }
  // Reads column 0 of the first row as text, and returns nullopt only for SQL NULL. Because of
  // this, stored numbers are compared in their text form, such as "5000.0".
  std::optional<std::string> value(const std::string& sql, const std::string& id) {
    auto conn = t.db();
    auto row = db::query_row(*conn, sql, id);
    return row.getColumn(0).isNull() ? std::nullopt : std::optional<std::string>(row.getColumn(0).getString());
  }
  std::optional<std::string> plan(const std::string& id, const std::string& column) {
    // The column name is pasted into the SQL, so callers pass only fixed column names. The id is
    // bound as ?1.
    return value("SELECT " + column + " FROM member_subscriptions WHERE id = ?1", id);
  }
  std::optional<std::string> payment(const std::string& id, const std::string& column) {
    return value("SELECT " + column + " FROM payments WHERE id = ?1", id);
  }
  int64_t count(const std::string& sql) {
    auto conn = t.db();
    return db::scalar_integer(*conn, sql);
  }
  std::optional<std::string> meta(const std::string& key) {
    auto conn = t.db();
    return read_app_meta(*conn, key);
  }
};

}  // namespace

TEST_F(PaymentsPlans, RenewalsFollowOnWithoutAGap) {
  // The first paid sale has no running plan to follow, so it starts today.
  const auto first = t.ok("assign_package", sale(json::object()));
  std::vector<std::string> keys;
  // t.ok returns an ordered JSON object, so this check also fixes the order of the response
  // fields.
  for (const auto& [key, v] : first.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"subscriptionId", "paymentId", "startDate", "endDate", "receiptNo"}));

  const std::string today = local_today();
  // The expected end comes from the same plan_end_date function, so this check covers how the sale
  // uses it, not the date rule itself.
  const std::string first_end = format_date(payments::plan_end_date(today_date(), 1, "MONTHS"));
  EXPECT_EQ(first["startDate"], today);
  EXPECT_EQ(first["endDate"], first_end);
  EXPECT_EQ(first["receiptNo"], "R-000001");

  // The second sale starts the day after the first plan's end. It gets no receipt number because
  // it is not paid now.
  const auto second = t.ok("assign_package", sale({{"payNow", false}}));
  const std::string second_start = format_date(add_days(*parse_date(first_end), 1));
  EXPECT_EQ(second["startDate"], second_start);
  EXPECT_TRUE(second["receiptNo"].is_null());

  const auto plan_id = second["subscriptionId"].get<std::string>();
  const auto payment_id = second["paymentId"].get<std::string>();
  EXPECT_EQ(plan(plan_id, "package_name"), "Monthly");
  EXPECT_EQ(plan(plan_id, "price"), "5000.0");
  // Currency is not part of the sale input, so it is filled in by the app.
  EXPECT_EQ(plan(plan_id, "currency"), "LKR");
  EXPECT_EQ(plan(plan_id, "status"), "ACTIVE");
  EXPECT_EQ(plan(plan_id, "created_by"), actor);
  EXPECT_EQ(payment(payment_id, "description"),
            "Monthly (" + second_start + " to " + second["endDate"].get<std::string>() + ")");
  EXPECT_EQ(payment(payment_id, "subscription_id"), plan_id);
  EXPECT_EQ(payment(payment_id, "due_date"), second_start);
  EXPECT_EQ(payment(payment_id, "status"), "PENDING");
  // The sale input never sets a method. The paid sale below is recorded as CASH, while the unpaid
  // one keeps NULL.
  EXPECT_EQ(payment(payment_id, "method"), std::nullopt);
  EXPECT_EQ(payment(first["paymentId"].get<std::string>(), "method"), "CASH");
  EXPECT_EQ(payment(first["paymentId"].get<std::string>(), "received_by"), actor);
  // Each sale writes one audit row with the member id as details, so two sales give a count of 2.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'ASSIGN_PACKAGE' AND entity = 'member_subscription' "
                  "AND details = '" + ann + "'"),
            2);
}

// Only plans that are still running delay a renewal. A plan that ended yesterday and a cancelled
// one leave the start at today, while a plan ending today pushes the start to tomorrow.
TEST_F(PaymentsPlans, RenewalIgnoresEndedAndCancelledPlans) {
  const auto bo = add_member(t, "Bo");
  add_plan(t, ann, "Old", "2020-01-01", days_from_today(-1));
  add_plan(t, ann, "Dropped", days_from_today(-1), days_from_today(300), "CANCELLED");
  EXPECT_EQ(t.ok("assign_package", sale(json::object()))["startDate"], local_today());

  add_plan(t, bo, "Ends today", "2020-01-01", local_today());
  EXPECT_EQ(t.ok("assign_package", sale({{"memberId", bo}}))["startDate"], days_from_today(1));
}

// A start date that is sent is trimmed and used as it is, even when it overlaps the running plan.
// A sent amount replaces the package price on both the plan and the payment.
TEST_F(PaymentsPlans, SentStartIsTrimmedAndTakenAsGiven) {
  add_plan(t, ann, "Running", "2020-01-01", days_from_today(40));
  const auto sold = t.ok("assign_package", sale({{"startDate", " 2023-03-31 "}, {"amount", 0}}));
  EXPECT_EQ(sold["startDate"], "2023-03-31");  // overlapping and in the past: accepted
  EXPECT_EQ(sold["endDate"], "2023-04-29");
  EXPECT_EQ(sold["receiptNo"], "R-000001");  // a free plan paid now still gets a receipt
  EXPECT_EQ(plan(sold["subscriptionId"].get<std::string>(), "price"), "0.0");

  // A start that is only spaces counts as not sent. The sale then follows the running plan, which
  // ends 40 days from today, so it starts on day 41.
  const auto blank = t.ok("assign_package", sale({{"startDate", "  "}, {"amount", 1234.5}}));
  EXPECT_EQ(blank["startDate"], days_from_today(41));
  EXPECT_EQ(payment(blank["paymentId"].get<std::string>(), "amount"), "1234.5");
}

// Each case carries more than one fault, so the message shows which check runs first. The order
// is: package exists, package offered, member exists, member not suspended, start date, amount,
// method.
TEST_F(PaymentsPlans, SaleRefusesInCheckOrderAndWritesNothing) {
  const auto retired = add_package(t, "Old deal", 100, 1, "MONTHS", false);
  const auto suspended = add_member(t, "Sus");
  t.ok("set_member_status", {{"id", suspended}, {"status", "SUSPENDED"}});
  struct Case {
    json changes;
    std::string message;
  };
  const Case cases[] = {
      {{{"packageId", "nothing"}, {"memberId", "nobody"}}, "Package not found."},
      {{{"packageId", retired}, {"memberId", "nobody"}}, "This package is no longer offered."},
      {{{"memberId", "nobody"}, {"startDate", "bad"}}, "Member not found."},
      {{{"memberId", suspended}, {"startDate", "bad"}}, "Reactivate this member before selling a plan."},
      {{{"startDate", "2024-2-1"}, {"amount", -1}}, "Enter the start date as YYYY-MM-DD."},
      {{{"startDate", "2024-02-30"}}, "Enter the start date as YYYY-MM-DD."},
      {{{"amount", -1}, {"method", "cash"}}, "Enter a valid amount."},
      {{{"method", "cash"}}, "Choose a payment method."},
      {{{"method", ""}}, "Choose a payment method."},
  };
  for (const auto& c : cases) EXPECT_EQ(t.err("assign_package", sale(c.changes)), c.message) << c.changes.dump();
  EXPECT_EQ(count("SELECT COUNT(*) FROM member_subscriptions"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 0);
  // Refused sales never drew a receipt number, so the counter key was never created.
  EXPECT_EQ(meta("receipt_seq"), std::nullopt);

  // an unpaid sale never looks at the method; an INACTIVE member may buy
  const auto idle = add_member(t, "Idle");
  t.ok("set_member_status", {{"id", idle}, {"status", "INACTIVE"}});
  // An INACTIVE member can buy, and the invalid method "cash" is ignored because payNow is false.
  // With no amount sent, the payment takes the package price.
  const auto sold = t.ok("assign_package", sale({{"memberId", idle}, {"payNow", false}, {"method", "cash"}}));
  EXPECT_EQ(payment(sold["paymentId"].get<std::string>(), "amount"), "5000.0");
}

// The limit is 1e9 inclusive for charges, package prices and sale amounts. The 2e9 price is
// written straight into the table, so selling that package without an amount is refused once its
// price becomes the sale amount.
TEST_F(PaymentsPlans, AmountsAboveOneBillionAreRefusedWhereverOneIsRead) {
  const auto dear = add_raw_package(t, "Dear", 1, "MONTHS");
  {
    auto conn = t.db();
    db::execute(*conn, "UPDATE membership_packages SET price = 2e9 WHERE id = ?1", dear);
  }
  auto with = [](json base, const json& changes) {
    base.update(changes);
    return json{{"input", base}};
  };
  const json charge = {{"memberId", ann}, {"description", "Fee"}, {"payNow", true}};
  const json gold = {{"name", "Gold"}, {"durationValue", 1}, {"durationUnit", "MONTHS"}};
  const struct {
    const char* command;
    json args;
    // An empty string marks a case that must succeed.
    std::string refusal;  // empty: accepted
  } cases[] = {
      {"add_charge", with(charge, {{"amount", 1e9 + 0.01}}), "Enter an amount greater than zero."},
      {"add_charge", with(charge, {{"amount", 1e308}}), "Enter an amount greater than zero."},
      {"save_package", with(gold, {{"price", 1e9 + 1}}), "Enter a valid price."},
      {"save_package", with(gold, {{"id", monthly}, {"price", 1e308}}), "Enter a valid price."},
      {"assign_package", sale({{"amount", 1e9 + 1}}), "Enter a valid amount."},
      {"assign_package", sale({{"packageId", dear}}), "Enter a valid amount."},
      {"add_charge", with(charge, {{"amount", 1e9}}), ""},
      {"save_package", with(gold, {{"price", 1e9}}), ""},
      {"assign_package", sale({{"amount", 1e9}}), ""},
  };
  for (const auto& c : cases) {
    if (c.refusal.empty()) {
      t.ok(c.command, c.args);
    } else {
      EXPECT_EQ(t.err(c.command, c.args), c.refusal) << c.command << " " << c.args.dump();
    }
  }
  // Only the accepted add_charge and the accepted paid assign_package wrote payments. Each was for
  // 1e9, which gives the 2e9 collected today below.
  EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 2);
  // Gold saved at exactly 1e9 is not above the limit, and the 1e308 update to Monthly was refused.
  // That leaves only the raw-priced package above it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM membership_packages WHERE price > 1e9 AND id != '" + dear + "'"), 0);
  EXPECT_EQ(t.ok("dashboard_summary")["collectedToday"], 2e9);
}

TEST_F(PaymentsPlans, PlanEndBeyondTheCalendarIsRefused) {
  // 4,000,000 days is about 10,950 years, so the plan would end far past year 9999.
  const auto forever = add_raw_package(t, "Forever", 4'000'000, "DAYS");
  EXPECT_EQ(t.err("assign_package", sale({{"packageId", forever}})), "Could not calculate the plan end date.");
}

TEST_F(PaymentsPlans, FailedAuditRollsBackTheWholeSale) {
  // This charge runs before the trigger exists, so its audit write succeeds and receipt_seq starts
  // at 1.
  charge(t, ann, 10, true);  // receipt_seq = 1
  {
    auto conn = t.db();
    // The trigger aborts only ASSIGN_PACKAGE audit rows. The charges before and after it are not
    // affected.
    db::execute(*conn,
                "CREATE TRIGGER audit_down BEFORE INSERT ON audit_log WHEN NEW.action = 'ASSIGN_PACKAGE' "
                "BEGIN SELECT RAISE(ABORT, 'audit is down'); END");
  }
  // The plan, payment and receipt number are rolled back along with the audit row. That is why no
  // plan or linked payment remains and receipt_seq is still 1.
  EXPECT_EQ(t.err("assign_package", sale(json::object())), "Database error: audit is down");
  EXPECT_EQ(count("SELECT COUNT(*) FROM member_subscriptions"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM payments WHERE subscription_id IS NOT NULL"), 0);
  EXPECT_EQ(meta("receipt_seq"), "1");
  // the connection is usable afterwards: no transaction was left open
  EXPECT_EQ(charge(t, ann, 10, true).size(), 36u);
  EXPECT_EQ(meta("receipt_seq"), "2");
}

TEST_F(PaymentsPlans, CancellingVoidsOnlyWhatIsStillOwed) {
  const auto unpaid = t.ok("assign_package", sale({{"payNow", false}}));
  const auto paid = t.ok("assign_package", sale(json::object()));
  const auto unpaid_plan = unpaid["subscriptionId"].get<std::string>();
  const auto paid_plan = paid["subscriptionId"].get<std::string>();

  // The reason is trimmed and must have at least three characters, so "ab" with or without spaces,
  // and the empty string, are refused.
  for (const char* reason : {"ab", "   ab ", ""}) {
    EXPECT_EQ(t.err("cancel_subscription", {{"id", unpaid_plan}, {"reason", reason}}),
              "Give a reason for cancelling this plan.");
  }
  // The trimmed reason "Moved away" is used both in the audit details and after the "Plan
  // cancelled: " prefix of the void reason.
  EXPECT_TRUE(t.ok("cancel_subscription", {{"id", unpaid_plan}, {"reason", " Moved away "}}).is_null());
  EXPECT_EQ(plan(unpaid_plan, "status"), "CANCELLED");
  EXPECT_EQ(payment(unpaid["paymentId"].get<std::string>(), "status"), "VOID");
  EXPECT_EQ(payment(unpaid["paymentId"].get<std::string>(), "void_reason"), "Plan cancelled: Moved away");
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'CANCEL' AND details = 'Moved away'"), 1);

  // Cancelling a paid plan leaves its payment PAID with no void reason. Only pending payments are
  // voided.
  t.ok("cancel_subscription", {{"id", paid_plan}, {"reason", "Injury"}});
  EXPECT_EQ(payment(paid["paymentId"].get<std::string>(), "status"), "PAID");
  EXPECT_EQ(payment(paid["paymentId"].get<std::string>(), "void_reason"), std::nullopt);

  // An already-cancelled plan and an unknown id get the same message.
  EXPECT_EQ(t.err("cancel_subscription", {{"id", paid_plan}, {"reason", "Again"}}),
            "Plan not found or already cancelled.");
  EXPECT_EQ(t.err("cancel_subscription", {{"id", "nothing"}, {"reason", "Again"}}),
            "Plan not found or already cancelled.");
}

TEST_F(PaymentsPlans, FailedCancelLeavesPlanAndPaymentAsTheyWere) {
  const auto sold = t.ok("assign_package", sale({{"payNow", false}}));
  {
    auto conn = t.db();
    // This trigger blocks every audit insert, so the plan status and the voided payment are both
    // rolled back.
    db::execute(*conn,
                "CREATE TRIGGER audit_down BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT, 'audit is down'); END");
  }
  EXPECT_EQ(t.err("cancel_subscription", {{"id", sold["subscriptionId"]}, {"reason", "Moved away"}}),
            "Database error: audit is down");
  EXPECT_EQ(plan(sold["subscriptionId"].get<std::string>(), "status"), "ACTIVE");
  EXPECT_EQ(payment(sold["paymentId"].get<std::string>(), "status"), "PENDING");
}

TEST_F(PaymentsPlans, RolesAndSetupGuardComeFirst) {
  t.sign_in_as("TRAINER");
  // The role check runs before any input is read. A FRONT_DESK user is refused here only for
  // cancelling.
  EXPECT_EQ(t.err("assign_package", sale(json::object())), "You do not have permission to do this.");
  t.sign_in_as("FRONT_DESK");
  EXPECT_EQ(t.err("cancel_subscription", {{"id", "x"}, {"reason", "abc"}}), "You do not have permission to do this.");
  {
    auto conn = t.db();
    db::execute(*conn, "DELETE FROM app_meta WHERE key = 'setup_complete'");
  }
  // "nothing" would give "Package not found." once setup is done, so the setup check runs before
  // any lookup. A missing setup_complete key counts as unfinished.
  EXPECT_EQ(t.err("assign_package", sale({{"packageId", "nothing"}})), "Finish the gym setup first.");
}

// Amounts and prices are rounded to whole cents. For example, 0.001 becomes 0.0, 4999.996 becomes
// 5000.0, 12.3456 becomes 12.35 and 0.004 becomes 0.0. The plan price follows the sale amount.
TEST_F(PaymentsPlans, SaleAmountsAndPackagePricesAreKeptInWholeCents) {
  const auto sold = t.ok("assign_package", sale({{"amount", 0.001}, {"payNow", false}}));
  EXPECT_EQ(payment(sold["paymentId"].get<std::string>(), "amount"), "0.0");
  EXPECT_EQ(plan(sold["subscriptionId"].get<std::string>(), "price"), "0.0");
  const auto dearer = t.ok("assign_package", sale({{"amount", 4999.996}, {"payNow", false}}));
  EXPECT_EQ(payment(dearer["paymentId"].get<std::string>(), "amount"), "5000.0");

  // save_package returns the id of the new package as a JSON string.
  const auto id = t.ok("save_package", {{"input", {{"name", "Day pass"}, {"price", 12.3456}, {"durationValue", 1},
                                                   {"durationUnit", "DAYS"}}}})
                      .get<std::string>();
  EXPECT_EQ(value("SELECT price FROM membership_packages WHERE id = ?1", id), "12.35");
  t.ok("save_package", {{"input", {{"id", id}, {"name", "Day pass"}, {"price", 0.004}, {"durationValue", 1},
                                   {"durationUnit", "DAYS"}}}});
  EXPECT_EQ(value("SELECT price FROM membership_packages WHERE id = ?1", id), "0.0");
}
