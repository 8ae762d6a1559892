// Charges, taking and voiding payments, receipt numbers and the payment list.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/gym_fixtures.hpp"
#include "db/meta.hpp"
#include "support/temp_dir.hpp"

using namespace ombrelin;
using namespace gym_fixtures;
using nlohmann::json;
using testing::MatchesRegex;
using testing_support::TestApp;

namespace {

// Each test starts with a fresh TestApp signed in as OWNER, keeps the owner's id in actor, and
// adds the member Ann Perera. Helpers each open their own connection to read one payments column,
// an app_meta value or a count.
struct PaymentsCharges : ::testing::Test {
  TestApp t;
  std::string actor;
  std::string ann;
  void SetUp() override {
    actor = t.sign_in_as("OWNER");
    ann = add_member(t, "Ann Perera");
  }

  std::optional<std::string> column(const std::string& id, const std::string& name) {
    auto conn = t.db();
    // The column name becomes part of the SQL text while the id is bound as ?1. The value is read
    // with getString, so a REAL column compares as text like "1500.0", and SQL NULL becomes
    // nullopt.
    auto row = db::query_row(*conn, "SELECT " + name + " FROM payments WHERE id = ?1", id);
    return row.getColumn(0).isNull() ? std::nullopt : std::optional<std::string>(row.getColumn(0).getString());
  }
  std::optional<std::string> meta(const std::string& key) {
    auto conn = t.db();
    return read_app_meta(*conn, key);
  }
  int64_t count(const std::string& sql) {
    auto conn = t.db();
    return db::scalar_integer(*conn, sql);
  }
  // Starts from a paid 1500 Registration charge for Ann and overlays the given keys, since update
  // replaces top-level keys.
  json charge_input(json changes) {
    json input = {{"memberId", ann}, {"description", "Registration"}, {"amount", 1500}, {"payNow", true}};
    input.update(changes);
    return input;
  }
};

}  // namespace

TEST_F(PaymentsCharges, PaidChargeTakesNextReceiptNumberAndUnpaidOneWaits) {
  const auto paid = t.ok("add_charge", {{"input", charge_input({{"description", "  Registration "}})}}).get<std::string>();
  // The first receipt is R-000001: the sequence number zero-padded to six digits.
  EXPECT_EQ(column(paid, "receipt_no"), "R-000001");
  EXPECT_EQ(column(paid, "method"), "CASH");
  EXPECT_EQ(column(paid, "status"), "PAID");
  EXPECT_EQ(column(paid, "description"), "Registration");
  EXPECT_EQ(column(paid, "amount"), "1500.0");
  EXPECT_EQ(column(paid, "currency"), "LKR");
  // With no due date sent, the due date is today.
  EXPECT_EQ(column(paid, "due_date"), local_today());
  // paid_at is a local date and time to the second, with no zone or fraction.
  EXPECT_THAT(*column(paid, "paid_at"), MatchesRegex("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}$"));
  EXPECT_EQ(column(paid, "received_by"), actor);
  EXPECT_EQ(column(paid, "created_by"), actor);
  // A plain charge has no subscription.
  EXPECT_EQ(column(paid, "subscription_id"), std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'CREATE' AND entity = 'payment' AND details IS NULL "
                  "AND entity_id = '" + paid + "'"),
            1);

  // an unpaid charge ignores the method it was sent
  const auto owed =
      t.ok("add_charge", {{"input", charge_input({{"payNow", false}, {"method", "cash"}, {"reference", " TR-1 "}})}})
          .get<std::string>();
  // A pending charge gets no receipt number, method, paid time or receiver, but its reference is
  // trimmed and kept.
  EXPECT_EQ(column(owed, "status"), "PENDING");
  EXPECT_EQ(column(owed, "receipt_no"), std::nullopt);
  EXPECT_EQ(column(owed, "method"), std::nullopt);
  EXPECT_EQ(column(owed, "paid_at"), std::nullopt);
  EXPECT_EQ(column(owed, "received_by"), std::nullopt);
  EXPECT_EQ(column(owed, "reference"), "TR-1");
  // receipt_seq holds the last number issued, and the pending charge did not advance it.
  EXPECT_EQ(meta("receipt_seq"), "1");

  // Marking the charge paid issues the next number, 2, and returns it.
  EXPECT_EQ(t.ok("mark_payment_paid", {{"id", owed}, {"method", "CARD"}}), "R-000002");
  EXPECT_EQ(column(owed, "status"), "PAID");
  EXPECT_EQ(column(owed, "method"), "CARD");
  EXPECT_EQ(column(owed, "reference"), "TR-1");  // no reference sent keeps the stored one
  EXPECT_EQ(column(owed, "received_by"), actor);
  // The MARK_PAID audit row carries the receipt number as details.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'MARK_PAID' AND details = 'R-000002'"), 1);

  EXPECT_EQ(t.err("mark_payment_paid", {{"id", owed}, {"method", "CARD"}}),
            "Only pending payments can be marked as paid.");
  // The refused second mark did not use up a number.
  EXPECT_EQ(meta("receipt_seq"), "2");
}

TEST_F(PaymentsCharges, ReceiptNumbersWidenPastSixDigits) {
  {
    auto conn = t.db();
    // Sets the last issued number to 999999 so the next one needs seven digits.
    set_app_meta(*conn, "receipt_seq", "999999");
  }
  const auto id = charge(t, ann, 10, true);
  // Past six digits the number simply grows, 1000000, with the padding width no longer reached.
  EXPECT_EQ(column(id, "receipt_no"), "R-1000000");
}

TEST_F(PaymentsCharges, ChargeRefusesBadInputInCheckOrderAndWritesNothing) {
  struct Case {
    json changes;
    std::string message;
  };
  // Rows that break two rules get the earlier message in the order description, amount, member,
  // method, due date. With payNow true, method names must match exactly in uppercase, so "cash", "
  // CASH" and "" fail. Due dates must be real YYYY-MM-DD dates with two-digit month and day, so
  // month 13, "2025-3-1" and 30 February fail.
  const Case cases[] = {
      {{{"description", "   "}, {"amount", 0}}, "Describe what this payment is for."},
      {{{"amount", 0}, {"memberId", "nobody"}}, "Enter an amount greater than zero."},
      {{{"amount", -5}}, "Enter an amount greater than zero."},
      {{{"memberId", "nobody"}, {"method", "cash"}}, "Member not found."},
      {{{"method", "cash"}, {"dueDate", "bad"}}, "Choose a payment method."},
      {{{"method", " CASH"}}, "Choose a payment method."},
      {{{"method", ""}}, "Choose a payment method."},
      {{{"dueDate", "2024-13-01"}}, "Enter the due date as YYYY-MM-DD."},
      {{{"dueDate", "2025-3-1"}}, "Enter the due date as YYYY-MM-DD."},
      {{{"dueDate", "2024-02-30"}}, "Enter the due date as YYYY-MM-DD."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t.err("add_charge", {{"input", charge_input(c.changes)}}), c.message) << c.changes.dump();
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 0);
  // Refusals never created receipt_seq.
  EXPECT_EQ(meta("receipt_seq"), std::nullopt);
  // A string amount fails argument decoding before the command runs.
  EXPECT_THAT(t.err("add_charge", {{"input", {{"memberId", ann}, {"description", "x"}, {"amount", "5"}, {"payNow", true}}}}),
              testing::StartsWith("invalid args `input` for command `add_charge`: invalid type: string"));
}

TEST_F(PaymentsCharges, ChargeKeepsTrimmedDueDateAndSmallAmounts) {
  const auto id = t.ok("add_charge", {{"input", charge_input({{"amount", 0.01}, {"payNow", false},
                                                              {"dueDate", " 2024-03-01 "}, {"notes", "  "}})}})
                      .get<std::string>();
  // Surrounding spaces are trimmed from the due date before it is stored.
  EXPECT_EQ(column(id, "due_date"), "2024-03-01");
  EXPECT_EQ(column(id, "amount"), "0.01");
  // Notes of only spaces are stored as NULL.
  EXPECT_EQ(column(id, "notes"), std::nullopt);
}

TEST_F(PaymentsCharges, MarkingPaidChecksMethodThenPayment) {
  const auto owed = charge(t, ann, 100, false);
  // The method is checked before the payment is looked up, so an unknown id with a bad method gets
  // the method message.
  EXPECT_EQ(t.err("mark_payment_paid", {{"id", "nobody"}, {"method", "card"}}), "Choose a payment method.");
  EXPECT_EQ(t.err("mark_payment_paid", {{"id", "nobody"}, {"method", "CARD"}}), "Payment not found.");
  EXPECT_EQ(t.ok("mark_payment_paid", {{"id", owed}, {"method", "BANK_TRANSFER"}, {"reference", " BT-9 "}}),
            "R-000001");
  // A reference sent when marking paid is trimmed and replaces the stored one.
  EXPECT_EQ(column(owed, "reference"), "BT-9");

  const auto voided = charge(t, ann, 100, false);
  t.ok("void_payment", {{"id", voided}, {"reason", "Entered twice"}});
  EXPECT_EQ(t.err("mark_payment_paid", {{"id", voided}, {"method", "CASH"}}),
            "Only pending payments can be marked as paid.");
  // Only one receipt was ever issued, so the sequence stays at 1.
  EXPECT_EQ(meta("receipt_seq"), "1");
}

TEST_F(PaymentsCharges, VoidingKeepsReceiptFactsAndIsFinal) {
  const auto paid = charge(t, ann, 2500, true);
  const auto paid_at = column(paid, "paid_at");
  // A two-character reason is refused even when padded with spaces, so its length is judged after
  // trimming.
  for (const char* reason : {"ab", "  ab  ", ""}) {
    EXPECT_EQ(t.err("void_payment", {{"id", paid}, {"reason", reason}}), "Give a reason for voiding this payment.");
  }
  // The reason is checked before the payment is looked up.
  EXPECT_EQ(t.err("void_payment", {{"id", "nobody"}, {"reason", "ab"}}), "Give a reason for voiding this payment.");
  // Voiding answers null.
  EXPECT_TRUE(t.ok("void_payment", {{"id", paid}, {"reason", "  Wrong member "}}).is_null());
  EXPECT_EQ(column(paid, "status"), "VOID");
  EXPECT_EQ(column(paid, "void_reason"), "Wrong member");
  // Voiding keeps the receipt number, method and paid time of the paid charge.
  EXPECT_EQ(column(paid, "receipt_no"), "R-000001");
  EXPECT_EQ(column(paid, "method"), "CASH");
  EXPECT_EQ(column(paid, "paid_at"), paid_at);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'VOID' AND details = 'Wrong member'"), 1);

  // A second void and an unknown id share one message.
  EXPECT_EQ(t.err("void_payment", {{"id", paid}, {"reason", "Again"}}), "Payment not found or already void.");
  EXPECT_EQ(t.err("void_payment", {{"id", "nobody"}, {"reason", "Again"}}), "Payment not found or already void.");
}

TEST_F(PaymentsCharges, ListFiltersByStatusAndFilingDay) {
  const auto owed = charge(t, ann, 100, false);
  const auto paid = charge(t, ann, 200, true);
  const auto old_due = t.ok("add_charge", {{"input", charge_input({{"payNow", false}, {"dueDate", "2024-01-10"}})}})
                           .get<std::string>();
  const auto ids = [](const nlohmann::ordered_json& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r["id"].get<std::string>());
    return out;
  };
  using testing::UnorderedElementsAre;
  EXPECT_THAT(ids(t.ok("list_payments")), UnorderedElementsAre(owed, paid, old_due));
  EXPECT_THAT(ids(t.ok("list_payments", {{"status", "ALL"}})), UnorderedElementsAre(owed, paid, old_due));
  // The status filter matches exactly: lowercase "all" returns nothing, while "ALL" or no status
  // returns every payment.
  EXPECT_TRUE(t.ok("list_payments", {{"status", "all"}}).empty());
  EXPECT_THAT(ids(t.ok("list_payments", {{"status", "PENDING"}})), UnorderedElementsAre(owed, old_due));
  // from and to are both inclusive on the due date, and a from later than to returns nothing.
  EXPECT_THAT(ids(t.ok("list_payments", {{"from", "2024-01-10"}, {"to", "2024-01-10"}})), UnorderedElementsAre(old_due));
  EXPECT_TRUE(t.ok("list_payments", {{"from", "2024-01-11"}, {"to", "2024-01-09"}}).empty());

  // the paid one carries a time and so sorts before the one due today; the old one comes last
  auto rows = t.ok("list_payments");
  EXPECT_EQ(ids(rows), (std::vector<std::string>{paid, owed, old_due}));

  std::vector<std::string> keys;
  for (const auto& [key, value] : rows[0].items()) keys.push_back(key);
  // Key order of each listed row is fixed.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "memberId", "memberName", "memberCode", "subscriptionId",
                                            "receiptNo", "description", "amount", "currency", "method", "status",
                                            "dueDate", "paidAt", "reference", "notes", "voidReason", "createdAt"}));
  EXPECT_EQ(rows[0]["memberName"], "Ann Perera");
  // Ann was the first member, so her code is M-0001.
  EXPECT_EQ(rows[0]["memberCode"], "M-0001");
  EXPECT_EQ(rows[0]["receiptNo"], "R-000001");
  EXPECT_EQ(rows[0]["amount"], 200.0);
  EXPECT_TRUE(rows[0]["subscriptionId"].is_null());
  // The pending charge in second place has no receipt number.
  EXPECT_TRUE(rows[1]["receiptNo"].is_null());
}

TEST_F(PaymentsCharges, RolesAndSetupGuardComeFirst) {
  t.sign_in_as("FRONT_DESK");
  // Role checks come first, so a FRONT_DESK void is refused before its arguments are looked at.
  EXPECT_EQ(t.err("void_payment", {{"id", "x"}, {"reason", "abc"}}), "You do not have permission to do this.");
  t.sign_in_as("TRAINER");
  EXPECT_EQ(t.err("list_payments"), "You do not have permission to do this.");
  EXPECT_EQ(t.err("add_charge", {{"input", charge_input(json::object())}}), "You do not have permission to do this.");
  EXPECT_EQ(t.err("mark_payment_paid", {{"id", "x"}, {"method", "CASH"}}), "You do not have permission to do this.");
  t.sign_out();
  EXPECT_EQ(t.err("list_payments"), "Please sign in again.");
  t.sign_in_as("MANAGER");
  {
    auto conn = t.db();
    db::execute(*conn, "DELETE FROM app_meta WHERE key = 'setup_complete'");
  }
  // The setup guard wins over a zero amount for a MANAGER.
  EXPECT_EQ(t.err("add_charge", {{"input", charge_input({{"amount", 0}})}}), "Finish the gym setup first.");
}

// Runs the headless driver three times against one data directory, later runs logging in again and
// reusing ids from earlier answers, so what one run writes must be there for the next.
TEST(PaymentsDriver, ChargesAndPlansWorkThroughTheHeadlessDriver) {
  testing_support::TempDir dir;
  const std::string data = dir.path().string();
  auto first = driver_answers(testing_support::run_driver(
      data, {driver_setup(), driver_request("list_packages"),
             driver_request("save_member", {{"input", {{"fullName", "Ann Perera"}}}})}));
  ASSERT_EQ(first.size(), 3u);
  // The list answer after setup holds at least one package, and the first one's id is taken.
  const std::string package = first[1]["ok"][0]["id"].get<std::string>();
  const std::string ann = first[2]["ok"].get<std::string>();
  const auto charge_args = [&](bool pay_now, json extra = json::object()) {
    json input = {{"memberId", ann}, {"description", "Registration"}, {"amount", 1500}, {"payNow", pay_now}};
    input.update(extra);
    return json{{"input", input}};
  };
  // Sells that package unpaid; it is sent twice below.
  const json sale = {{"input", {{"memberId", ann}, {"packageId", package}, {"payNow", false}}}};

  auto second = driver_answers(testing_support::run_driver(
      data, {driver_login(), driver_request("add_charge", charge_args(true)),
             driver_request("add_charge", charge_args(false)),
             driver_request("add_charge", charge_args(true, {{"method", "cash"}})),
             driver_request("add_charge", charge_args(true, {{"amount", 0}})),
             driver_request("add_charge", charge_args(false, {{"dueDate", "2024-13-01"}})),
             driver_request("assign_package", sale), driver_request("assign_package", sale),
             driver_request("list_payments", {{"status", "all"}}), driver_request("list_payments", {{"status", "ALL"}})}));
  ASSERT_EQ(second.size(), 10u);
  // Answers line up with requests by position, and index 0 is the login.
  ASSERT_TRUE(second[0].contains("ok")) << second[0].dump();
  EXPECT_EQ(second[3]["err"], "Choose a payment method.");
  EXPECT_EQ(second[4]["err"], "Enter an amount greater than zero.");
  EXPECT_EQ(second[5]["err"], "Enter the due date as YYYY-MM-DD.");
  const auto& plan1 = second[6]["ok"];
  const auto& plan2 = second[7]["ok"];
  EXPECT_EQ(plan1["startDate"], local_today());
  // The second sale of the same package starts the day after the first plan ends, so plans follow
  // on rather than overlap.
  EXPECT_EQ(plan2["startDate"], format_date(add_days(*parse_date(plan1["endDate"].get<std::string>()), 1)));
  EXPECT_TRUE(second[8]["ok"].empty());
  // Four payments in all: the two accepted charges and one per sale.
  EXPECT_EQ(second[9]["ok"].size(), 4u);

  const std::string paid = second[1]["ok"].get<std::string>();
  const std::string owed = second[2]["ok"].get<std::string>();
  auto third = driver_answers(testing_support::run_driver(
      data, {driver_login(), driver_request("mark_payment_paid", {{"id", owed}, {"method", "CARD"}}),
             driver_request("mark_payment_paid", {{"id", owed}, {"method", "CARD"}}),
             driver_request("void_payment", {{"id", paid}, {"reason", "ab"}}),
             driver_request("void_payment", {{"id", paid}, {"reason", "Wrong member"}}),
             driver_request("void_payment", {{"id", paid}, {"reason", "Wrong member"}}),
             driver_request("cancel_subscription", {{"id", plan2["subscriptionId"]}, {"reason", "Moved away"}}),
             driver_request("cancel_subscription", {{"id", plan2["subscriptionId"]}, {"reason", "Moved away"}}),
             driver_request("list_payments", {{"status", "VOID"}})}));
  ASSERT_EQ(third.size(), 9u);
  // The paid charge in the second run took R-000001, so marking the owed one paid issues R-000002.
  EXPECT_EQ(third[1]["ok"], "R-000002");
  EXPECT_EQ(third[2]["err"], "Only pending payments can be marked as paid.");
  EXPECT_EQ(third[3]["err"], "Give a reason for voiding this payment.");
  EXPECT_TRUE(third[4]["ok"].is_null());
  EXPECT_EQ(third[5]["err"], "Payment not found or already void.");
  EXPECT_TRUE(third[6]["ok"].is_null());
  // Cancelling again is refused with its own message.
  EXPECT_EQ(third[7]["err"], "Plan not found or already cancelled.");
  // Two void payments: the voided paid charge keeps its receipt, and the cancelled plan's payment
  // carries "Plan cancelled: " plus the cancel reason.
  ASSERT_EQ(third[8]["ok"].size(), 2u);
  for (const auto& row : third[8]["ok"]) {
    if (row["id"] == paid) EXPECT_EQ(row["receiptNo"], "R-000001");
    else EXPECT_EQ(row["voidReason"], "Plan cancelled: Moved away");
  }
}

// Money is kept in whole cents: a fraction of a cent is rounded away at the
// command, and what rounds to nothing is no amount at all.
TEST_F(PaymentsCharges, AmountsAreKeptInWholeCents) {
  // 0.001 and 0.004 round to zero cents and -0.001 is below zero, so each is refused and no row is
  // written.
  for (double amount : {0.001, 0.004, -0.001}) {
    EXPECT_EQ(t.err("add_charge", {{"input", charge_input({{"amount", amount}})}}), "Enter an amount greater than zero.")
        << amount;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 0);
  const struct {
    double sent;
    double stored;
  } kept[] = {{0.006, 0.01}, {10.239, 10.24}, {1499.999, 1500}, {0.1 + 0.2, 0.3}};
  for (const auto& c : kept) {
    const auto id = t.ok("add_charge", {{"input", charge_input({{"amount", c.sent}})}}).get<std::string>();
    auto conn = t.db();
    // Exact equality holds because the stored value is the double nearest the rounded cent amount.
    EXPECT_EQ(db::real(db::query_row(*conn, "SELECT amount FROM payments WHERE id = ?1", id), 0), c.stored) << c.sent;
  }
}
