// Receipts, their keyed verification code, and verifying a paper receipt.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/base64.hpp"
#include "core/crypto.hpp"
#include "backend/gym_fixtures.hpp"
#include "db/meta.hpp"
#include "payments/receipts.hpp"
#include "support/temp_dir.hpp"

using namespace ombrelin;
using namespace gym_fixtures;
using nlohmann::json;
using testing::MatchesRegex;
using testing_support::TestApp;

TEST(ReceiptCents, RoundsHalvesAwayAndSaturates) {
  struct Case {
    double amount;
    int64_t cents;
  };
  const Case cases[] = {
      {2500, 250000},
      {0.005, 1},
      {0.285, 28},  // 28.499999999999996 in double precision
      {-0.005, -1},
      {0, 0},
      {1e300, std::numeric_limits<int64_t>::max()},
      {-1e300, std::numeric_limits<int64_t>::min()},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<int64_t>::max()},
      {std::nan(""), 0},
      {92233720368547758.07, std::numeric_limits<int64_t>::max()},
  };
  for (const auto& c : cases) EXPECT_EQ(payments::amount_in_cents(c.amount), c.cents) << c.amount;
}

namespace {

// Each test starts as OWNER with one member, Ann. receipt() keeps only the receipt part of the
// get_receipt answer, and stored_key()/store_key() reach the signing key in app_meta directly.
struct Receipts : ::testing::Test {
  TestApp t;
  std::string ann;
  void SetUp() override {
    t.sign_in_as("OWNER");
    ann = add_member(t, "Ann Perera", {{"phone", "0771"}});
  }
  nlohmann::ordered_json receipt(const std::string& payment_id) {
    return t.ok("get_receipt", {{"paymentId", payment_id}})["receipt"];
  }
  std::string verify_outcome(const std::string& code) { return t.ok("verify_receipt", {{"code", code}})["outcome"]; }
  std::optional<std::string> stored_key() {
    auto conn = t.db();
    return read_app_meta(*conn, "receipt_signing_key");
  }
  void store_key(const std::string& value) {
    auto conn = t.db();
    set_app_meta(*conn, "receipt_signing_key", value);
  }
};

}  // namespace

TEST_F(Receipts, VerificationCodeIsTheKeyedMacAnIndependentToolComputes) {
  const auto id = charge(t, ann, 2500, true);
  const auto r = receipt(id);
  const std::string text = r["verification"];
  // The verification text is MRR1, the receipt number, and 16 URL-safe base64 characters. Sixteen
  // such characters encode 12 bytes, which are the first 12 bytes of the HMAC.
  ASSERT_THAT(text, MatchesRegex("^MRR1:R-[0-9]{6}:[A-Za-z0-9_-]{16}$"));

  const auto key = base64::decode(*stored_key());
  ASSERT_TRUE(key && key->size() == 32);
  // The signed message joins fields with "|": the MRR1 tag, payment id, receipt number, amount in
  // cents (2500 becomes 250000) and the paid-at text exactly as the receipt shows it.
  const std::string message = "MRR1|" + id + "|R-000001|250000|" + r["paidAt"].get<std::string>();
  // openssl computes HMAC-SHA256 on its own, with the 32-byte key passed as hex, so the test does
  // not rely on the app's crypto code.
  auto openssl = testing_support::run_process(
      {"/usr/bin/openssl", "dgst", "-sha256", "-mac", "HMAC", "-macopt",
       "hexkey:" + crypto::to_hex(reinterpret_cast<const unsigned char*>(key->data()), key->size())},
      message);
  ASSERT_EQ(openssl.exit_code, 0) << openssl.err;
  // openssl prints the digest after the last space. Its first 24 hex digits are 12 bytes, which
  // the loop below turns back into raw bytes.
  const std::string hex = openssl.out.substr(openssl.out.rfind(' ') + 1, 24);
  std::string first12;
  for (std::size_t i = 0; i < hex.size(); i += 2) first12.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  EXPECT_EQ(text, "MRR1:R-000001:" + base64::encode_url(first12));
}

TEST_F(Receipts, ReceiptShowsThePaymentMemberCashierAndPlan) {
  const auto id = charge(t, ann, 1500, true, "Registration");
  const auto r = receipt(id);
  std::vector<std::string> keys;
  for (const auto& [key, v] : r.items()) keys.push_back(key);
  // Pins both the key set and its order, so the receipt shape cannot drift unnoticed.
  EXPECT_EQ(keys, (std::vector<std::string>{"paymentId", "receiptNo", "status", "paidAt", "description", "period",
                                            "amount", "currency", "method", "reference", "receivedBy", "voidReason",
                                            "member", "verification"}));
  EXPECT_EQ(r["paymentId"], id);
  EXPECT_EQ(r["status"], "PAID");
  EXPECT_TRUE(r["period"].is_null());
  EXPECT_EQ(r["amount"], 1500.0);
  EXPECT_EQ(r["method"], "CASH");
  EXPECT_EQ(r["receivedBy"], "Test owner");
  EXPECT_TRUE(r["voidReason"].is_null());
  EXPECT_EQ(r["member"], (nlohmann::ordered_json{{"name", "Ann Perera"}, {"code", "M-0001"}, {"phone", "0771"},
                                                 {"email", nullptr}}));

  const auto design = t.ok("get_receipt", {{"paymentId", id}})["design"];
  EXPECT_EQ(design["business"]["name"], "Iron Temple");

  const auto monthly = add_package(t, "Monthly", 5000, 1, "MONTHS");
  const auto sold = t.ok("assign_package", {{"input", {{"memberId", ann}, {"packageId", monthly}, {"payNow", true},
                                                       {"startDate", "2024-01-15"}}}});
  const auto plan_receipt = receipt(sold["paymentId"]);
  // A one-month plan starting 2024-01-15 ends on 2024-02-14. The plan's payment is the second one
  // paid, so its receipt is numbered R-000002.
  EXPECT_EQ(plan_receipt["period"], (nlohmann::ordered_json{{"start", "2024-01-15"}, {"end", "2024-02-14"}}));
  EXPECT_EQ(plan_receipt["receiptNo"], "R-000002");

  // a payment taken by nobody known still has every key
  {
    auto conn = t.db();
    // Clears received_by directly, since no command makes a paid payment without a cashier.
    db::execute(*conn, "UPDATE payments SET received_by = NULL WHERE id = ?1", id);
  }
  EXPECT_TRUE(receipt(id)["receivedBy"].is_null());
}

TEST_F(Receipts, OnlyPaidPaymentsHaveReceipts) {
  const auto owed = charge(t, ann, 100, false);
  EXPECT_EQ(t.err("get_receipt", {{"paymentId", owed}}), "This payment has no receipt yet.");
  // An unpaid charge and an unknown id get the same answer.
  EXPECT_EQ(t.err("get_receipt", {{"paymentId", "nothing"}}), "This payment has no receipt yet.");
  EXPECT_EQ(stored_key(), std::nullopt);  // no receipt, no key
}

TEST_F(Receipts, VoidingKeepsTheReceiptAndItsCode) {
  const auto id = charge(t, ann, 100, true);
  const auto before = receipt(id)["verification"];
  t.ok("void_payment", {{"id", id}, {"reason", "Wrong member"}});
  const auto after = receipt(id);
  EXPECT_EQ(after["status"], "VOID");
  EXPECT_EQ(after["voidReason"], "Wrong member");
  // The code is unchanged after voiding, because the signed message holds no status or void
  // reason.
  EXPECT_EQ(after["verification"], before);
}

TEST_F(Receipts, SigningKeyIsMadeOnceAndReplacedWhenDamaged) {
  const auto id = charge(t, ann, 100, true);
  const auto first = receipt(id)["verification"];
  const auto key = *stored_key();
  // 44 base64 characters ending in one "=" encode exactly 32 bytes.
  EXPECT_EQ(key.size(), 44u);
  EXPECT_EQ(key.back(), '=');
  EXPECT_EQ(receipt(id)["verification"], first);
  EXPECT_EQ(stored_key(), key);

  // A trailing space, valid base64 of only 31 bytes, and text that is not base64 at all each count
  // as damage. Each is replaced with a fresh 32-byte key, so the code changes.
  for (const std::string& damaged : {key + " ", base64::encode(std::string(31, 'k')), std::string("not base64!")}) {
    store_key(damaged);
    const auto now = receipt(id)["verification"];
    EXPECT_NE(now, first) << damaged;
    EXPECT_NE(stored_key(), damaged);
    EXPECT_EQ(base64::decode(*stored_key())->size(), 32u);
  }
  // the key never leaves through a command
  const auto all = t.ok("get_receipt", {{"paymentId", id}}).dump();
  const auto current = *stored_key();
  EXPECT_EQ(all.find(current), std::string::npos);
  auto conn = t.db();
  // The current key appears neither in the command's answer nor in the details of any audit row.
  EXPECT_EQ(db::scalar_integer(*conn, "SELECT COUNT(*) FROM audit_log WHERE instr(COALESCE(details, ''), ?1) > 0", current), 0);
}

TEST_F(Receipts, VerifyTellsTheFiveOutcomes) {
  const auto id = charge(t, ann, 2500, true);
  charge(t, ann, 10, true);  // R-000002
  const std::string qr = receipt(id)["verification"];
  // The code part is whatever follows the last colon of the QR text.
  const std::string code = qr.substr(qr.rfind(':') + 1);
  std::string changed = qr;
  // Changing the last character changes bits of the MAC, so the receipt is found but its code no
  // longer matches.
  changed.back() = changed.back() == 'A' ? 'B' : 'A';

  // A typed number is trimmed and upper-cased, then only looked up. FOUND means no code was
  // checked.
  EXPECT_EQ(verify_outcome(" r-000001 "), "FOUND");
  EXPECT_EQ(verify_outcome(qr), "VERIFIED");
  EXPECT_EQ(verify_outcome("  " + qr + "\n"), "VERIFIED");
  const auto mismatch = t.ok("verify_receipt", {{"code", changed}});
  EXPECT_EQ(mismatch["outcome"], "MISMATCH");
  EXPECT_EQ(mismatch["receipt"]["receiptNo"], "R-000001");
  struct Case {
    std::string code;
    const char* outcome;
  };
  // A code that is empty, too short, too long or padded gives MISMATCH when its number exists. The
  // right code on another receipt also mismatches, because the number is part of the signed
  // message. Text that does not start exactly with "MRR1:" is treated as a typed number.
  const Case cases[] = {
      {"MRR1:R-000001:", "MISMATCH"},
      {"MRR1:R-000001:" + code.substr(0, 15), "MISMATCH"},
      {"MRR1:R-000001:" + code + "A", "MISMATCH"},
      {"MRR1:R-000001:" + code.substr(0, 15) + "=", "MISMATCH"},
      {"MRR1:R-000002:" + code, "MISMATCH"},  // the right code on another receipt
      {"MRR1:r-000001:" + code, "NOT_FOUND"},  // the QR form keeps case
      {"MRR1:R-999999:" + code, "NOT_FOUND"},
      {"MRR1:R-000001:" + code.substr(0, 0) + "x:" + code, "NOT_FOUND"},  // split at the last colon
      {"mrr1:R-000001:" + code, "NOT_FOUND"},  // typed, upper-cased, no such number
      {"MRR1X", "NOT_FOUND"},
      {"R-000002", "FOUND"},
  };
  for (const auto& c : cases) EXPECT_EQ(verify_outcome(c.code), c.outcome) << c.code;
  // When nothing is found, the answer's receipt is null.
  EXPECT_TRUE(t.ok("verify_receipt", {{"code", "R-999999"}})["receipt"].is_null());

  t.ok("void_payment", {{"id", id}, {"reason", "Refunded"}});
  const auto voided = t.ok("verify_receipt", {{"code", qr}});
  EXPECT_EQ(voided["outcome"], "VOIDED");
  EXPECT_EQ(voided["receipt"]["voidReason"], "Refunded");
  EXPECT_EQ(verify_outcome("R-000001"), "FOUND");

  // Once the stored key is damaged, the old QR codes no longer match, while typed numbers are
  // still found.
  store_key("damaged");
  EXPECT_EQ(verify_outcome(qr), "MISMATCH");
  EXPECT_EQ(verify_outcome("r-000001"), "FOUND");
}

TEST_F(Receipts, VerifyRefusesWhatIsNeitherQrNorNumber) {
  // A QR prefix without a code part, even when only blanks follow it, is refused as not being a
  // receipt QR.
  EXPECT_EQ(t.err("verify_receipt", {{"code", "MRR1:R-000001"}}), "This QR code is not an Ombrelin receipt.");
  EXPECT_EQ(t.err("verify_receipt", {{"code", " MRR1: "}}), "This QR code is not an Ombrelin receipt.");
  // Blank input, or more than 40 characters, is refused. Exactly 40 characters are looked up and
  // simply not found.
  for (const std::string& bad : {std::string(41, 'a'), std::string(""), std::string(" \t ")}) {
    EXPECT_EQ(t.err("verify_receipt", {{"code", bad}}), "Scan the receipt QR code or type the receipt number.");
  }
  EXPECT_EQ(verify_outcome(std::string(40, 'a')), "NOT_FOUND");
}

TEST_F(Receipts, TypedNumbersUseTheFullUnicodeCaseMapping) {
  const auto id = charge(t, ann, 10, true);
  {
    auto conn = t.db();
    // Plants the receipt number directly so that a typed number can match it only through case
    // mapping.
    db::execute(*conn, "UPDATE payments SET receipt_no = 'R-00000SS' WHERE id = ?1", id);
  }
  EXPECT_EQ(verify_outcome("r-00000\xc3\x9f"), "FOUND");  // "ß" upper-cases to "SS"
}

TEST_F(Receipts, TrainersMayNeitherOpenNorVerify) {
  t.sign_in_as("TRAINER");
  // Both checks refuse before any lookup, so even a made-up id gets the permission message.
  EXPECT_EQ(t.err("get_receipt", {{"paymentId", "x"}}), "You do not have permission to do this.");
  EXPECT_EQ(t.err("verify_receipt", {{"code", "R-000001"}}), "You do not have permission to do this.");
}

TEST(ReceiptsDriver, ReceiptsMembersAndDesignWorkThroughTheHeadlessDriver) {
  testing_support::TempDir dir;
  const std::string data = dir.path().string();
  // Each run_driver call is a separate run on the same data directory. The first run sets up the
  // gym and saves Ann; every later run must log in again, and its answers[0] is that login.
  auto first = driver_answers(testing_support::run_driver(
      data, {driver_setup(), driver_request("save_member", {{"input", {{"fullName", "Ann Perera"}, {"phone", "0771"}}}})}));
  ASSERT_EQ(first.size(), 2u);
  const std::string ann = first[1]["ok"];

  auto second = driver_answers(testing_support::run_driver(
      data, {driver_login(),
             driver_request("add_charge", {{"input", {{"memberId", ann}, {"description", "Registration"},
                                                      {"amount", 2500}, {"payNow", true}}}}),
             driver_request("verify_receipt", {{"code", " r-000001 "}}),
             driver_request("verify_receipt", {{"code", "MRR1:R-000001"}}),
             driver_request("verify_receipt", {{"code", std::string(41, 'a')}}),
             driver_request("save_receipt_design", {{"design", {{"business", {{"name", "Iron"}}}, {"a4", {{"title", " "}}}}}}),
             driver_request("save_receipt_design", {{"design", {{"business", {{"name", "Iron"}}}, {"logo", "data:image/gif;base64,R0"}}}}),
             driver_request("list_members", {{"search", "0771"}}), driver_request("get_member", {{"id", "nobody"}})}));
  ASSERT_EQ(second.size(), 9u);
  const std::string payment = second[1]["ok"];
  EXPECT_EQ(second[2]["ok"]["outcome"], "FOUND");
  EXPECT_EQ(second[3]["err"], "This QR code is not an Ombrelin receipt.");
  EXPECT_EQ(second[4]["err"], "Scan the receipt QR code or type the receipt number.");
  // The all-blank title is replaced with the default title, just as it is through the command.
  EXPECT_EQ(second[5]["ok"]["a4"]["title"], "Payment receipt");
  EXPECT_EQ(second[6]["err"], "Choose a PNG, JPEG or WebP logo under 300 KB.");
  EXPECT_EQ(second[7]["ok"][0]["fullName"], "Ann Perera");
  EXPECT_EQ(second[8]["err"], "Member not found.");

  auto third = driver_answers(testing_support::run_driver(
      data, {driver_login(), driver_request("get_receipt", {{"paymentId", payment}}),
             driver_request("get_member", {{"id", ann}})}));
  ASSERT_EQ(third.size(), 3u);
  const std::string qr = third[1]["ok"]["receipt"]["verification"];
  EXPECT_THAT(qr, MatchesRegex("^MRR1:R-000001:[A-Za-z0-9_-]{16}$"));
  EXPECT_EQ(third[1]["ok"]["design"]["business"]["name"], "Iron");
  // get_member lists the member's payments together with their receipt numbers.
  EXPECT_EQ(third[2]["ok"]["payments"][0]["receiptNo"], "R-000001");
  std::string changed = qr;
  changed.back() = changed.back() == 'A' ? 'B' : 'A';

  auto fourth = driver_answers(testing_support::run_driver(
      data, {driver_login(), driver_request("verify_receipt", {{"code", qr}}),
             driver_request("verify_receipt", {{"code", changed}}),
             driver_request("void_payment", {{"id", payment}, {"reason", "Refunded"}}),
             driver_request("verify_receipt", {{"code", qr}})}));
  ASSERT_EQ(fourth.size(), 5u);
  // The QR made in the previous run verifies in this one, so the signing key persists across runs
  // on the same data directory.
  EXPECT_EQ(fourth[1]["ok"]["outcome"], "VERIFIED");
  EXPECT_EQ(fourth[2]["ok"]["outcome"], "MISMATCH");
  EXPECT_EQ(fourth[4]["ok"]["outcome"], "VOIDED");
}
