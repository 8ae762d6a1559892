#pragma once
// The rules that charges, payments and plan sales share: payment methods,
// the default method and receipt numbers.

#include <optional>
#include <string>
#include <string_view>

#include "db/sql.hpp"

namespace ombrelin::payments {

// A void or cancellation reason needs at least this many bytes once trimmed.
inline constexpr std::size_t kMinReasonBytes = 3;

// One of CASH, CARD, BANK_TRANSFER, OTHER, byte for byte; else "Choose a
// payment method.".
void check_payment_method(std::string_view method);

// The method of a payment taken now: CASH when none was sent (an empty text
// is not replaced), then checked.
std::string method_paid_now(const std::optional<std::string>& method);

// "R-" and the next receipt_seq value, at least six digits. Numbers are never
// handed back: a failed write after this leaves a gap.
std::string next_receipt_no(db::Connection& conn);

}  // namespace ombrelin::payments
