// Other charges, taking and voiding payments, and the payment list. Each
// change is written together with its receipt number and audit row, or not
// at all.

#include "core/text_limits.hpp"
#include "core/amounts.hpp"
#include "core/json_read.hpp"
#include "db/gym.hpp"
#include "core/ids.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "db/meta.hpp"
#include "payments/commands.hpp"
#include "payments/payment_inputs.hpp"
#include "payments/payment_rows.hpp"
#include "payments/payment_rules.hpp"
#include "state/list_answer.hpp"
#include "state/app_state.hpp"

namespace ombrelin::payments {
namespace {
// Caps the payments list at 2,000 rows; because rows come newest first, only the oldest matches
// beyond that are left out.
constexpr int64_t kListLimit = 2000;
}  // namespace

// Every field named here is also declared in charge_input_shape; the ChargeInput comes back inside
// std::any, and add_charge_command takes it out again with ctx.args.record<ChargeInput>.
std::any read_charge_input(const nlohmann::json& value) {
  json_read::ObjectReader r(value, "ChargeInput");
  ChargeInput input;
  input.member_id = r.text("memberId");
  input.description = r.text("description");
  input.amount = r.number("amount");
  input.pay_now = r.boolean("payNow");
  input.method = r.opt_text("method");
  input.due_date = r.opt_text("dueDate");
  input.reference = r.opt_text("reference");
  input.notes = r.opt_text("notes");
  return input;
}

// Text is checked before the lock is taken. The amount, the member and the due date are checked
// inside the transaction, so a refusal rolls back before any receipt number or row is written.
Result add_charge_command(CommandContext& ctx) {
  const auto& input = ctx.args.record<ChargeInput>("input");
  const std::string description = trim_text(input.description);
  check_charge_description(description);
  limit_text(input.reference, kReferenceLimit, "the reference");
  limit_multiline_text(input.notes, kNotesLimit, "the notes");
  // The range check at the amount test sees this rounded value, so the amount stored is exactly
  // the one that was checked.
  const double amount = round_to_cents(input.amount);
  // The lock is held until the transaction ends, so receipt numbers and payment rows from other
  // commands cannot interleave with this one.
  auto conn = ctx.state().db->lock();
  db::Transaction tx(*conn);
  require_setup(*conn);
  const auto gym = current_tenant_branch(*conn);

  if (!amount_in_range(amount, false)) throw AppError::msg("Enter an amount greater than zero.");
  if (db::scalar_integer(*conn, "SELECT EXISTS(SELECT 1 FROM members WHERE id = ?1)", input.member_id) == 0) {
    throw AppError::msg("Member not found.");
  }
  std::optional<std::string> method;
  // A method is kept only for a charge paid now; a pending charge stores no method even when one
  // was sent.
  if (input.pay_now) method = method_paid_now(input.method);
  // Due dates are compared as text, so only the canonical form is stored.
  const std::string due_date = clean_optional_text(input.due_date).value_or(local_today());
  if (!parse_date(due_date)) throw AppError::msg("Enter the due date as YYYY-MM-DD.");

  // A charge belongs to no subscription. insert_payment draws the receipt number inside this
  // transaction, so a later failure also undoes the counter.
  const StoredPayment payment = insert_payment(*conn, gym,
                                               NewPayment{.member_id = input.member_id,
                                                          .subscription_id = std::nullopt,
                                                          .description = description,
                                                          .amount = amount,
                                                          .currency = gym.currency,
                                                          .pay_now = input.pay_now,
                                                          .method = method,
                                                          .due_date = due_date,
                                                          .reference = clean_optional_text(input.reference),
                                                          .notes = clean_optional_text(input.notes)},
                                               ctx.actor().id, now_timestamp());
  write_audit(*conn, ctx.actor().id, "CREATE", "payment", payment.id, std::nullopt);
  tx.commit();
  return payment.id;
}

// Only a PENDING payment can move to PAID; PAID and VOID payments are refused before a receipt
// number is drawn, so refused requests use up no number.
Result mark_payment_paid_command(CommandContext& ctx) {
  const std::string id = ctx.args.text("id");
  const std::string method = ctx.args.text("method");
  const auto reference = ctx.args.opt_text("reference");
  check_payment_method(method);
  limit_text(reference, kReferenceLimit, "the reference");

  auto conn = ctx.state().db->lock();
  db::Transaction tx(*conn);
  auto row = db::query_optional_row(*conn, "SELECT status FROM payments WHERE id = ?1", id);
  if (!row) throw AppError::msg("Payment not found.");
  if (db::text(*row, 0) != "PENDING") throw AppError::msg("Only pending payments can be marked as paid.");

  const std::string receipt_no = next_receipt_no(*conn);
  // COALESCE keeps the stored reference when none is sent; paid_at is local time, while updated_at
  // uses now_timestamp.
  db::execute(*conn,
              "UPDATE payments SET status = 'PAID', method = ?1, reference = COALESCE(?2, reference), paid_at = ?3, "
              "receipt_no = ?4, received_by = ?5, updated_at = ?6 WHERE id = ?7",
              method, clean_optional_text(reference), local_now_timestamp(), receipt_no, ctx.actor().id,
              now_timestamp(), id);
  write_audit(*conn, ctx.actor().id, "MARK_PAID", "payment", id, receipt_no);
  tx.commit();
  return receipt_no;
}

// Any status other than VOID can be voided, PAID included. A single UPDATE both checks and changes
// the row, and no receipt number is taken.
Result void_payment_command(CommandContext& ctx) {
  const std::string id = ctx.args.text("id");
  const std::string reason = trim_text(ctx.args.text("reason"));
  check_reason(reason, "Give a reason for voiding this payment.");

  auto conn = ctx.state().db->lock();
  db::Transaction tx(*conn);
  // A voided payment keeps its receipt number, method and paid time.
  if (db::execute(*conn,
                  "UPDATE payments SET status = 'VOID', void_reason = ?1, updated_at = ?2 "
                  "WHERE id = ?3 AND status != 'VOID'",
                  reason, now_timestamp(), id) == 0) {
    throw AppError::msg("Payment not found or already void.");
  }
  write_audit(*conn, ctx.actor().id, "VOID", "payment", id, reason);
  tx.commit();
  return nullptr;
}

// Uses a read connection and no transaction. Sending "ALL" as the status is the same as sending no
// status filter.
Result list_payments_command(CommandContext& ctx) {
  auto status = ctx.args.opt_text("status");
  if (status == "ALL") status.reset();
  auto conn = ctx.state().db->read();
  const PaymentFilter filter{.member_id = std::nullopt,
                             .status = status,
                             .from = ctx.args.opt_text("from"),
                             .to = ctx.args.opt_text("to"),
                             .limit = kListLimit};
  // Both builders are passed in; the text builder answers none when a stored text is not
  // well-formed UTF-8.
  return answer_text_or_objects(
      ctx, [&] { return payment_rows_text(*conn, filter); }, [&] { return payment_rows_json(*conn, filter); });
}

// The four opt fields may be absent or null, which matches the opt_text reads in
// read_charge_input.
shape::Shape charge_input_shape() {
  using namespace shape;
  return record("ChargeInput", {{"memberId", text()},
                                {"description", text()},
                                {"amount", number()},
                                {"payNow", boolean()},
                                opt("method", nullable(text())),
                                opt("dueDate", nullable(text())),
                                opt("reference", nullable(text())),
                                opt("notes", nullable(text()))});
}

shape::Shape list_payments_result() { return shape::array_of(payment_row_shape()); }

}  // namespace ombrelin::payments
