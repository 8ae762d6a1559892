// Selling a package as a plan, and cancelling a plan. Each runs its writes
// in one transaction: a failure leaves no plan, no payment and no receipt
// number behind.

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
#include "payments/payment_rules.hpp"
#include "payments/plan_dates.hpp"
#include "state/app_state.hpp"

namespace ombrelin::payments {
namespace {

// What a sale needs of the package.
struct PackageTerms {
  // Copy of the package row. Name and currency go into the plan as they are, while the price only
  // serves as the default amount.
  std::string name;
  double price = 0;
  std::string currency;
  int64_t duration_value = 0;
  std::string duration_unit;
  bool active = false;
};

// Reads by column position, so the SELECT order must match indexes 0 to 5. Throws when no package
// has that id.
PackageTerms read_package_terms(db::Connection& conn, const std::string& package_id) {
  auto row = db::query_optional_row(
      conn,
      "SELECT name, price, currency, duration_value, duration_unit, is_active FROM membership_packages WHERE id = ?1",
      package_id);
  if (!row) throw AppError::msg("Package not found.");
  return PackageTerms{db::text(*row, 0), db::real(*row, 1),    db::text(*row, 2),
                      db::integer(*row, 3), db::text(*row, 4), db::integer(*row, 5) != 0};
}

// Only the SUSPENDED status is refused; any other status may be sold a plan.
void require_sellable_member(db::Connection& conn, const std::string& member_id) {
  auto row = db::query_optional_row(conn, "SELECT status FROM members WHERE id = ?1", member_id);
  if (!row) throw AppError::msg("Member not found.");
  if (db::text(*row, 0) == "SUSPENDED") throw AppError::msg("Reactivate this member before selling a plan.");
}

}  // namespace

// Builds an AssignPackageInput inside std::any. memberId, packageId and payNow are required, and
// the other keys may be absent.
std::any read_assign_package_input(const nlohmann::json& value) {
  json_read::ObjectReader r(value, "AssignPackageInput");
  AssignPackageInput input;
  input.member_id = r.text("memberId");
  input.package_id = r.text("packageId");
  input.start_date = r.opt_text("startDate");
  input.amount = r.opt_number("amount");
  input.pay_now = r.boolean("payNow");
  input.method = r.opt_text("method");
  input.reference = r.opt_text("reference");
  return input;
}

// Runs every check first, then writes the plan, its payment and an audit row in one transaction,
// and returns the ids and dates.
Result assign_package_command(CommandContext& ctx) {
  const auto& input = ctx.args.record<AssignPackageInput>("input");
  limit_text(input.reference, kReferenceLimit, "the reference");
  // The write connection stays locked until the command returns, so the renewal start read below
  // cannot change before the insert.
  auto conn = ctx.state().db->lock();
  require_setup(*conn);
  const auto gym = current_tenant_branch(*conn);

  // Every check runs before the transaction, so a refused sale writes nothing.
  const PackageTerms package = read_package_terms(*conn, input.package_id);
  if (!package.active) throw AppError::msg("This package is no longer offered.");
  require_sellable_member(*conn, input.member_id);

  const std::string today = local_today();
  const auto sent_start = clean_optional_text(input.start_date);
  // A blank or missing start date counts as none. It then falls back to renewal_start, which
  // chains the plan onto the member's latest active one.
  const std::string start_text = sent_start ? *sent_start : renewal_start(*conn, input.member_id, today);
  // Both a sent start and a computed one pass through parse_date, so a malformed sent date is
  // refused before anything is written.
  const auto start = parse_date(start_text);
  if (!start) throw AppError::msg("Enter the start date as YYYY-MM-DD.");
  // The end derives from the parsed start. With DAYS 30, a plan starting on the 1st ends on the
  // 30th. An unknown unit throws here, still before any write.
  const std::string end_text = format_date(plan_end_date(*start, package.duration_value, package.duration_unit));

  // A sent amount replaces the package price. The rounded value is both the one range-checked and
  // the one stored.
  const double amount = round_to_cents(input.amount.value_or(package.price));
  if (!amount_in_range(amount, true)) throw AppError::msg("Enter a valid amount.");
  std::optional<std::string> method;
  // Without payNow the method stays empty whatever was sent, so method_paid_now only ever sees a
  // paid sale.
  if (input.pay_now) method = method_paid_now(input.method);

  db::Transaction tx(*conn);
  const std::string now = now_timestamp();
  // One id links the plan, its payment and the audit row. created_at and updated_at both bind ?12,
  // so they start out equal.
  const std::string plan_id = new_id();
  db::execute(*conn,
              "INSERT INTO member_subscriptions(id, tenant_id, branch_id, member_id, package_id, package_name, price, "
              "currency, start_date, end_date, status, created_by, created_at, updated_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 'ACTIVE', ?11, ?12, ?12)",
              plan_id, gym.tenant_id, gym.branch_id, input.member_id, input.package_id, package.name, amount,
              package.currency, start_text, end_text, ctx.actor().id, now);

  // The payment carries the plan id and falls due on the plan's first day. Its description names
  // the package and both dates, as in Gold (<start> to <end>).
  const StoredPayment payment =
      insert_payment(*conn, gym,
                     NewPayment{.member_id = input.member_id,
                                .subscription_id = plan_id,
                                .description = package.name + " (" + start_text + " to " + end_text + ")",
                                .amount = amount,
                                .currency = package.currency,
                                .pay_now = input.pay_now,
                                .method = method,
                                .due_date = start_text,
                                .reference = clean_optional_text(input.reference),
                                .notes = std::nullopt},
                     ctx.actor().id, now);
  write_audit(*conn, ctx.actor().id, "ASSIGN_PACKAGE", "member_subscription", plan_id, input.member_id);
  tx.commit();

  // receiptNo is null when insert_payment gave the payment no receipt number.
  return nlohmann::ordered_json{{"subscriptionId", plan_id},
                                {"paymentId", payment.id},
                                {"startDate", start_text},
                                {"endDate", end_text},
                                {"receiptNo", json_or_null(payment.receipt_no)}};
}

// Cancels one ACTIVE plan by id and voids its pending payments, with the reason trimmed and
// checked before any write.
Result cancel_subscription_command(CommandContext& ctx) {
  const std::string id = ctx.args.text("id");
  const std::string reason = trim_text(ctx.args.text("reason"));
  check_reason(reason, "Give a reason for cancelling this plan.");

  auto conn = ctx.state().db->lock();
  db::Transaction tx(*conn);
  const std::string now = now_timestamp();
  // The status test leaves zero rows updated for an unknown id and for a plan cancelled earlier;
  // both get the same message.
  if (db::execute(*conn,
                  "UPDATE member_subscriptions SET status = 'CANCELLED', updated_at = ?1 "
                  "WHERE id = ?2 AND status = 'ACTIVE'",
                  now, id) == 0) {
    throw AppError::msg("Plan not found or already cancelled.");
  }
  // Money already taken stays taken; only what is still owed is voided.
  db::execute(*conn,
              "UPDATE payments SET status = 'VOID', void_reason = ?1, updated_at = ?2 "
              "WHERE subscription_id = ?3 AND status = 'PENDING'",
              "Plan cancelled: " + reason, now, id);
  // The trimmed reason goes into the audit row, and into each voided payment's void_reason
  // prefixed with Plan cancelled.
  write_audit(*conn, ctx.actor().id, "CANCEL", "member_subscription", id, reason);
  tx.commit();
  return nullptr;
}

// Describes the input that read_assign_package_input reads; its keys and which ones are optional
// must stay in step with that reader.
shape::Shape assign_package_input_shape() {
  using namespace shape;
  return record("AssignPackageInput", {{"memberId", text()},
                                       {"packageId", text()},
                                       opt("startDate", nullable(text())),
                                       opt("amount", nullable(number())),
                                       {"payNow", boolean()},
                                       opt("method", nullable(text())),
                                       opt("reference", nullable(text()))});
}

shape::Shape assign_package_result() {
  using namespace shape;
  return record("SaleResult", {{"subscriptionId", text()},
                               {"paymentId", text()},
                               {"startDate", text()},
                               {"endDate", text()},
                               {"receiptNo", nullable(text())}});
}

}  // namespace ombrelin::payments
