#pragma once
// Receipts: the printable view of a paid payment, built afresh from its row
// each time, and the keyed verification code its QR text carries.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_shape.hpp"
#include "db/sql.hpp"

namespace ombrelin::payments {

struct ReceiptPeriod {
  std::string start;
  std::string end;
};

struct ReceiptMember {
  std::string name;
  std::string code;
  std::optional<std::string> phone;
  std::optional<std::string> email;
};

struct ReceiptView {
  std::string payment_id;
  std::string receipt_no;
  std::string status;  // PAID, or VOID when voided after payment
  std::string paid_at;
  std::string description;
  std::optional<ReceiptPeriod> period;  // only for a payment of a plan
  double amount = 0;
  std::string currency;
  std::optional<std::string> method;
  std::optional<std::string> reference;
  std::optional<std::string> received_by;
  std::optional<std::string> void_reason;
  ReceiptMember member;
  std::string verification;  // "MRR1:<receipt number>:<code>"
};

// Which column finds the receipt: only these two ever reach the statement.
enum class ReceiptKey { PaymentId, ReceiptNo };

// Gives the signing key; asked only once a receipt was found.
using SigningKeySource = std::function<std::string()>;

// The receipt of the payment with that id or receipt number, with its
// verification text; none when no paid payment matches.
std::optional<ReceiptView> load_receipt(db::Connection& conn, ReceiptKey key, const std::string& value,
                                        const SigningKeySource& signing_key);

// The 32 bytes of this database's receipt signing key; a missing or malformed
// stored key is replaced by a new random one. Never shown or logged.
std::string load_signing_key(db::Connection& conn);
// The stored key when it is usable, without replacing anything.
std::optional<std::string> stored_signing_key(db::Connection& conn);

// The amount in whole cents, halves away from zero, saturated to 64 bits
// (NaN gives 0).
int64_t amount_in_cents(double amount);

// HMAC-SHA256 over "MRR1|id|receipt number|cents|paid time".
std::string receipt_mac(std::string_view key, std::string_view payment_id, std::string_view receipt_no, double amount,
                        std::string_view paid_at);
// The first 12 bytes of the MAC in unpadded base64url: 16 characters.
std::string receipt_code(std::string_view key, std::string_view payment_id, std::string_view receipt_no,
                         double amount, std::string_view paid_at);
// Whether `code` is that receipt's code; compares in constant time.
bool check_receipt_code(std::string_view key, std::string_view payment_id, std::string_view receipt_no, double amount,
                        std::string_view paid_at, std::string_view code);

nlohmann::ordered_json serialize_receipt(const ReceiptView& receipt);
shape::Shape receipt_view_shape();

}  // namespace ombrelin::payments
