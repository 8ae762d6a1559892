#pragma once
// The rules that charges, payments and plan sales share: payment methods,
// the default method, receipt numbers and the payment row itself.

#include <optional>
#include <string>
#include <string_view>

#include "db/gym.hpp"
#include "db/sql.hpp"

namespace ombrelin::payments {

// A void or cancellation reason needs at least this many bytes once trimmed.
inline constexpr std::size_t kMinReasonBytes = 3;

// A trimmed void or cancellation reason: Msg `refusal` when shorter than
// kMinReasonBytes, else the limits of a text of several lines.
void check_reason(std::string_view reason, std::string_view refusal);

// A charge's trimmed description: not empty, within its limit; else Msg.
void check_charge_description(std::string_view description);

// One of CASH, CARD, BANK_TRANSFER, OTHER, byte for byte; else "Choose a
// payment method.".
void check_payment_method(std::string_view method);

// The method of a payment taken now: CASH when none was sent (an empty text
// is not replaced), then checked.
std::string method_paid_now(const std::optional<std::string>& method);

// "R-" and the next receipt_seq value, at least six digits. Numbers are never
// handed back: a failed write after this leaves a gap.
std::string next_receipt_no(db::Connection& conn);

// A payment as a charge or a plan sale writes it.
struct NewPayment {
  std::string member_id;
  std::optional<std::string> subscription_id;
  std::string description;
  double amount = 0;
  std::string currency;
  // Paid now with `method`, else owed.
  bool pay_now = false;
  std::optional<std::string> method;
  std::string due_date;
  std::optional<std::string> reference;
  std::optional<std::string> notes;
};

struct StoredPayment {
  std::string id;
  std::optional<std::string> receipt_no;
};

// Inserts the payment inside the caller's transaction, so that a rolled-back
// write rolls the receipt counter back too: PENDING, or PAID at the local
// time now with the next receipt number and `actor` as who took it.
StoredPayment insert_payment(db::Connection& conn, const TenantBranch& gym, const NewPayment& payment,
                             const std::string& actor, const std::string& now);

}  // namespace ombrelin::payments
