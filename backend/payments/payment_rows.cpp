/*
 * Runs the payment list queries and gives back their rows in one of three forms: PaymentRow
 * structs, an ordered JSON array built row by row, or JSON text that SQLite assembles itself with
 * json_object. Each query is put together from shared pieces: the column list, a FROM clause, and
 * one filter tail. A PaymentFilter chooses between the every-member statement and the one-member
 * statement and supplies the values for ?1 to ?5. All three forms carry the same 17 fields in the
 * same order, and payment_row_shape describes that record to the pages.
 */
#include "payments/payment_rows.hpp"

#include <algorithm>

#include "core/json_rows.hpp"
#include "db/json_array_text.hpp"
#include "state/command.hpp"

namespace ombrelin::payments {

namespace {

// The column order here sets the indexes 0 to 16 that query_payments and payment_rows_json read;
// reordering it means updating both readers.
constexpr std::string_view kColumns =
    "SELECT p.id, p.member_id, m.full_name, m.member_code, p.subscription_id, p.receipt_no, p.description, "
    "p.amount, p.currency, p.method, p.status, p.due_date, p.paid_at, p.reference, p.notes, p.void_reason, "
    "p.created_at ";
// The same columns, each row written as its JSON object by SQLite.
constexpr std::string_view kJsonColumns =
    "SELECT json_object('id', p.id, 'memberId', p.member_id, 'memberName', m.full_name, 'memberCode', "
    "m.member_code, 'subscriptionId', p.subscription_id, 'receiptNo', p.receipt_no, 'description', p.description, "
    "'amount', p.amount, 'currency', p.currency, 'method', p.method, 'status', p.status, 'dueDate', p.due_date, "
    "'paidAt', p.paid_at, 'reference', p.reference, 'notes', p.notes, 'voidReason', p.void_reason, "
    "'createdAt', p.created_at) ";
// CROSS JOIN keeps the payments as the outer loop whatever statistics the
// planner has, so rows with the same filing time keep their order.
constexpr std::string_view kFromPayments = "FROM payments p CROSS JOIN members m ON m.id = p.member_id WHERE ";

// Each "?n IS NULL OR" clause lets an absent filter match every row. The from and to filters
// compare only the first ten characters (the day), so a payment paid at any hour of the "to" day
// still matches. Sorting uses the full value, so times within one day keep their order.
constexpr std::string_view kFiltersNewestFirst =
    "(?2 IS NULL OR p.status = ?2) "
    "AND (?3 IS NULL OR substr(COALESCE(p.paid_at, p.due_date, p.created_at), 1, 10) >= ?3) "
    "AND (?4 IS NULL OR substr(COALESCE(p.paid_at, p.due_date, p.created_at), 1, 10) <= ?4) "
    "ORDER BY COALESCE(p.paid_at, p.due_date, p.created_at) DESC LIMIT ?5";

// The filter tail starts at ?2, so both statements take the same list of bound values; ?1 appears
// only in one_member.
std::string every_member(std::string_view columns) {
  return std::string(columns) + std::string(kFromPayments) + std::string(kFiltersNewestFirst);
}
// One member's payments come off idx_payments_member rather than a walk
// through every payment of the gym.
std::string one_member(std::string_view columns) {
  return std::string(columns) + std::string(kFromPayments) + "p.member_id = ?1 AND " + std::string(kFiltersNewestFirst);
}

// The strings are built once, in order, at namespace scope in this file. The exported views below
// point into them and stay valid for the life of the program.
const std::string kEveryMember = every_member(kColumns);
const std::string kOneMember = one_member(kColumns);
const std::string kEveryMemberJson = every_member(kJsonColumns);
const std::string kOneMemberJson = one_member(kJsonColumns);
// Passed to json_array_text together with the row limit.
constexpr std::size_t kTypicalRowBytes = 500;

}  // namespace

const std::string_view kPaymentRowsQuery = kEveryMember;
const std::string_view kMemberPaymentRowsQuery = kOneMember;

namespace {

// The rows' columns, or (`as_json`) each row as its JSON object.
db::CachedStatement rows_statement(db::Connection& conn, const PaymentFilter& filter, bool as_json = false) {
  // The choice depends only on whether member_id is set, not on its value.
  const std::string_view query = filter.member_id ? (as_json ? kOneMemberJson : kOneMember)
                                                  : (as_json ? kEveryMemberJson : kEveryMember);
  return db::statement(conn, query, filter.member_id, filter.status, filter.from, filter.to, filter.limit);
}

}  // namespace

// Steps through the results until none are left, so a filter that matches nothing gives an empty
// vector.
std::vector<PaymentRow> query_payments(db::Connection& conn, const PaymentFilter& filter) {
  auto s = rows_statement(conn, filter);
  std::vector<PaymentRow> rows;
  while (s.executeStep()) {
    rows.push_back(PaymentRow{
        .id = db::text(s, 0),
        .member_id = db::text(s, 1),
        .member_name = db::text(s, 2),
        .member_code = db::text(s, 3),
        .subscription_id = db::opt_text(s, 4),
        .receipt_no = db::opt_text(s, 5),
        .description = db::text(s, 6),
        .amount = db::real(s, 7),
        .currency = db::text(s, 8),
        .method = db::opt_text(s, 9),
        .status = db::text(s, 10),
        .due_date = db::opt_text(s, 11),
        .paid_at = db::opt_text(s, 12),
        .reference = db::opt_text(s, 13),
        .notes = db::opt_text(s, 14),
        .void_reason = db::opt_text(s, 15),
        .created_at = db::text(s, 16),
    });
  }
  return rows;
}

std::optional<std::string> payment_rows_text(db::Connection& conn, const PaymentFilter& filter) {
  auto s = rows_statement(conn, filter, true);
  // A negative limit is clamped to 0 before the cast; otherwise -1 would become an enormous
  // size_t.
  return db::json_array_text(s, 0, static_cast<std::size_t>(std::max<int64_t>(filter.limit, 0)), kTypicalRowBytes);
}

nlohmann::ordered_json payment_rows_json(db::Connection& conn, const PaymentFilter& filter) {
  auto s = rows_statement(conn, filter);
  // Room for up to `limit` rows is reserved, using the same clamp as above.
  auto rows = array_with_room(static_cast<std::size_t>(std::max<int64_t>(filter.limit, 0)));
  while (s.executeStep()) {
    // The 17 matches the number of fields added below.
    auto& row = append_row(rows, 17);
    row.emplace_back("id", db::text(s, 0));
    row.emplace_back("memberId", db::text(s, 1));
    row.emplace_back("memberName", db::text(s, 2));
    row.emplace_back("memberCode", db::text(s, 3));
    // A NULL column becomes JSON null, the same as json_or_null does in to_json.
    row.emplace_back("subscriptionId", text_or_null(db::opt_text(s, 4)));
    row.emplace_back("receiptNo", text_or_null(db::opt_text(s, 5)));
    row.emplace_back("description", db::text(s, 6));
    row.emplace_back("amount", db::real(s, 7));
    row.emplace_back("currency", db::text(s, 8));
    row.emplace_back("method", text_or_null(db::opt_text(s, 9)));
    row.emplace_back("status", db::text(s, 10));
    row.emplace_back("dueDate", text_or_null(db::opt_text(s, 11)));
    row.emplace_back("paidAt", text_or_null(db::opt_text(s, 12)));
    row.emplace_back("reference", text_or_null(db::opt_text(s, 13)));
    row.emplace_back("notes", text_or_null(db::opt_text(s, 14)));
    row.emplace_back("voidReason", text_or_null(db::opt_text(s, 15)));
    row.emplace_back("createdAt", db::text(s, 16));
  }
  return rows;
}

// Uses the same keys in the same order as kJsonColumns and payment_rows_json, so all three forms
// match.
nlohmann::ordered_json to_json(const PaymentRow& row) {
  return {
      {"id", row.id},
      {"memberId", row.member_id},
      {"memberName", row.member_name},
      {"memberCode", row.member_code},
      {"subscriptionId", json_or_null(row.subscription_id)},
      {"receiptNo", json_or_null(row.receipt_no)},
      {"description", row.description},
      {"amount", row.amount},
      {"currency", row.currency},
      {"method", json_or_null(row.method)},
      {"status", row.status},
      {"dueDate", json_or_null(row.due_date)},
      {"paidAt", json_or_null(row.paid_at)},
      {"reference", json_or_null(row.reference)},
      {"notes", json_or_null(row.notes)},
      {"voidReason", json_or_null(row.void_reason)},
      {"createdAt", row.created_at},
  };
}

nlohmann::ordered_json serialize_payment_rows(const std::vector<PaymentRow>& rows) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& row : rows) out.push_back(to_json(row));
  return out;
}

shape::Shape payment_row_shape() {
  using namespace shape;
  // The status list holds the three values the payment commands write.
  return record("PaymentRow", {{"id", text()},
                               {"memberId", text()},
                               {"memberName", text()},
                               {"memberCode", text()},
                               {"subscriptionId", nullable(text())},
                               {"receiptNo", nullable(text())},
                               {"description", text()},
                               {"amount", number()},
                               {"currency", text()},
                               {"method", nullable(text())},
                               {"status", one_of({"PENDING", "PAID", "VOID"})},
                               {"dueDate", nullable(text())},
                               {"paidAt", nullable(text())},
                               {"reference", nullable(text())},
                               {"notes", nullable(text())},
                               {"voidReason", nullable(text())},
                               {"createdAt", text()}});
}

}  // namespace ombrelin::payments
