/*
 * Holds the checks that charges, payments and plan sales share, plus the insert of the payment
 * row. insert_payment draws a receipt number through next_receipt_no only for a payment paid now,
 * so the counter moves inside the caller's transaction and rolls back with it.
 */
#include "payments/payment_rules.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/clock.hpp"
#include "core/ids.hpp"
#include "core/text_limits.hpp"
#include "db/meta.hpp"

namespace ombrelin::payments {
namespace {
constexpr std::array<std::string_view, 4> kMethods = {"CASH", "CARD", "BANK_TRANSFER", "OTHER"};
}  // namespace

void check_payment_method(std::string_view method) {
  if (std::find(kMethods.begin(), kMethods.end(), method) == kMethods.end()) {
    throw AppError::msg("Choose a payment method.");
  }
}

void check_reason(std::string_view reason, std::string_view refusal) {
  // Size is counted in bytes: "ok" (2 bytes) is refused, while two characters of two bytes each (4
  // bytes) pass.
  if (reason.size() < kMinReasonBytes) throw AppError::msg(std::string(refusal));
  limit_multiline_text(reason, kReasonLimit, "the reason");
}

void check_charge_description(std::string_view description) {
  limit_multiline_text(description, kDescriptionLimit, "the description");
  // The length limit is checked first, so an over-long description gets the limit message and not
  // the empty one.
  if (description.empty()) throw AppError::msg("Describe what this payment is for.");
}

std::string method_paid_now(const std::optional<std::string>& method) {
  std::string chosen = method.value_or("CASH");
  check_payment_method(chosen);
  return chosen;
}

std::string next_receipt_no(db::Connection& conn) {
  char buffer[32];
  // %06lld pads to at least six digits: 42 becomes "R-000042", and 1234567 stays "R-1234567".
  std::snprintf(buffer, sizeof buffer, "R-%06lld", static_cast<long long>(next_sequence(conn, "receipt_seq", 1)));
  return buffer;
}

StoredPayment insert_payment(db::Connection& conn, const TenantBranch& gym, const NewPayment& payment,
                             const std::string& actor, const std::string& now) {
  StoredPayment stored{new_id(), std::nullopt};
  std::optional<std::string> paid_at, received_by;
  if (payment.pay_now) {
    stored.receipt_no = next_receipt_no(conn);
    paid_at = local_now_timestamp();
    received_by = actor;
  }
  // ?18 is bound once and used for both created_at and updated_at, so a new row shows them equal.
  // paid_at is local time.
  db::execute(conn,
              "INSERT INTO payments(id, tenant_id, branch_id, member_id, subscription_id, receipt_no, description, "
              "amount, currency, method, status, due_date, paid_at, reference, notes, created_by, received_by, "
              "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, "
              "?17, ?18, ?18)",
              stored.id, gym.tenant_id, gym.branch_id, payment.member_id, payment.subscription_id, stored.receipt_no,
              payment.description, payment.amount, payment.currency, payment.method,
              payment.pay_now ? "PAID" : "PENDING", payment.due_date, paid_at, payment.reference, payment.notes, actor,
              received_by, now);
  return stored;
}

}  // namespace ombrelin::payments
