/*
 * Builds each receipt from its payment row joined with the member, the cashier and the plan, and
 * signs it with a per-database key kept base64-encoded in app_meta. load_receipt builds its query
 * from fixed pieces and maps the row. Only after that does it ask the key source, so a lookup that
 * finds nothing never creates a key. The code is a truncated HMAC over the payment id, receipt
 * number, amount in cents and paid time. check_receipt_code recomputes it from the stored row, so
 * changing any of those fields makes earlier printed codes stop matching.
 */
#include "payments/receipts.hpp"
#include "state/command.hpp"

#include <cmath>
#include <limits>

#include "core/base64.hpp"
#include "core/crypto.hpp"
#include "db/meta.hpp"

namespace ombrelin::payments {
namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kCodeBytes = 12;
constexpr std::string_view kSigningKey = "receipt_signing_key";

// The members join is inner, so a payment without its member row has no receipt. Cashier and plan
// are left joins whose columns may come back NULL.
constexpr std::string_view kReceiptSelect =
    "SELECT p.id, p.receipt_no, p.status, p.paid_at, p.description, p.amount, p.currency, p.method, p.reference, "
    "p.void_reason, u.full_name, m.full_name, m.member_code, m.phone, m.email, s.start_date, s.end_date "
    "FROM payments p JOIN members m ON m.id = p.member_id LEFT JOIN users u ON u.id = p.received_by "
    "LEFT JOIN member_subscriptions s ON s.id = p.subscription_id WHERE ";
// Finishes the WHERE clause after the key column, so only payments holding both a receipt number
// and a paid time are found.
constexpr std::string_view kReceiptCondition = " = ?1 AND p.receipt_no IS NOT NULL AND p.paid_at IS NOT NULL";

// Any value other than PaymentId selects the receipt number column. The searched value itself is
// always bound as ?1, never spliced into the SQL.
std::string_view key_column(ReceiptKey key) { return key == ReceiptKey::PaymentId ? "p.id" : "p.receipt_no"; }

ReceiptView map_receipt_row(const db::Statement& row) {
  ReceiptView r;
  r.payment_id = db::text(row, 0);
  r.receipt_no = db::text(row, 1);
  r.status = db::text(row, 2);
  r.paid_at = db::text(row, 3);
  r.description = db::text(row, 4);
  r.amount = db::real(row, 5);
  r.currency = db::text(row, 6);
  r.method = db::opt_text(row, 7);
  r.reference = db::opt_text(row, 8);
  r.void_reason = db::opt_text(row, 9);
  r.received_by = db::opt_text(row, 10);
  // Name and member code are read as required text, while phone and email may be NULL.
  r.member = ReceiptMember{db::text(row, 11), db::text(row, 12), db::opt_text(row, 13), db::opt_text(row, 14)};
  auto start = db::opt_text(row, 15);
  auto end = db::opt_text(row, 16);
  // A period is set only when both plan dates are present. A payment without a plan, or with a
  // missing date, has none.
  if (start && end) r.period = ReceiptPeriod{*start, *end};
  return r;
}

// Views the bytes without copying. The view dies with the vector, so every caller copies it into a
// std::string within the same expression.
std::string_view as_text(const std::vector<unsigned char>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::optional<ReceiptView> load_receipt(db::Connection& conn, ReceiptKey key, const std::string& value,
                                        const SigningKeySource& signing_key_source) {
  const std::string sql = std::string(kReceiptSelect) + std::string(key_column(key)) + std::string(kReceiptCondition);
  auto row = db::query_optional_row(conn, sql, value);
  if (!row) return std::nullopt;
  ReceiptView receipt = map_receipt_row(*row);
  // Asked only after a matching row exists.
  const std::string signing_key = signing_key_source();
  receipt.verification = "MRR1:" + receipt.receipt_no + ":" +
                         receipt_code(signing_key, receipt.payment_id, receipt.receipt_no, receipt.amount,
                                      receipt.paid_at);
  return receipt;
}

std::optional<std::string> stored_signing_key(db::Connection& conn) {
  if (auto stored = read_app_meta(conn, kSigningKey)) {
    auto bytes = base64::decode(*stored);
    // A value that fails to decode, or decodes to any length other than 32 bytes, counts as no
    // key.
    if (bytes && bytes->size() == kKeyBytes) return *bytes;
  }
  return std::nullopt;
}

std::string load_signing_key(db::Connection& conn) {
  if (auto stored = stored_signing_key(conn)) return *stored;
  // Missing or damaged: a new key, so every code made with the old one stops
  // matching.
  const std::string key(as_text(crypto::random_bytes(kKeyBytes)));
  // Written through the connection passed in, so that connection must accept writes.
  set_app_meta(conn, kSigningKey, base64::encode(key));
  return key;
}

int64_t amount_in_cents(double amount) {
  const double cents = std::round(amount * 100.0);  // halves away from zero
  // Converting an out-of-range double is undefined: clamp first. 2^63 is
  // exactly representable; every double below it fits.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  // NaN must be caught first: every comparison with NaN is false, so it would otherwise reach the
  // cast.
  if (std::isnan(cents)) return 0;
  if (cents >= kTwoTo63) return std::numeric_limits<int64_t>::max();
  if (cents <= -kTwoTo63) return std::numeric_limits<int64_t>::min();
  // Example: 0.125 gives exactly 12.5 cents, which rounds to 13. Likewise -0.125 gives -13.
  return static_cast<int64_t>(cents);
}

std::string receipt_mac(std::string_view key, std::string_view payment_id, std::string_view receipt_no, double amount,
                        std::string_view paid_at) {
  // Signing whole cents instead of the double keeps the message free of floating-point formatting.
  // Example: id p1, number R-7 and amount 12.5 give MRR1|p1|R-7|1250|<paid time>.
  const std::string message = "MRR1|" + std::string(payment_id) + "|" + std::string(receipt_no) + "|" +
                              std::to_string(amount_in_cents(amount)) + "|" + std::string(paid_at);
  return std::string(as_text(crypto::hmac_sha256(key, message)));
}

std::string receipt_code(std::string_view key, std::string_view payment_id, std::string_view receipt_no,
                         double amount, std::string_view paid_at) {
  return base64::encode_url(receipt_mac(key, payment_id, receipt_no, amount, paid_at).substr(0, kCodeBytes));
}

bool check_receipt_code(std::string_view key, std::string_view payment_id, std::string_view receipt_no, double amount,
                        std::string_view paid_at, std::string_view code) {
  auto decoded = base64::decode_url(code);
  // A code that is not base64url, or not 12 bytes once decoded, is refused before any MAC is
  // computed.
  if (!decoded || decoded->size() != kCodeBytes) return false;
  const std::string mac = receipt_mac(key, payment_id, receipt_no, amount, paid_at);
  // Compares only the first 12 MAC bytes, the same prefix that receipt_code encodes.
  return crypto::constant_time_equal(std::string_view(mac).substr(0, kCodeBytes), *decoded);
}

nlohmann::ordered_json serialize_receipt(const ReceiptView& r) {
  using oj = nlohmann::ordered_json;
  // Keys and their order match receipt_view_shape.
  return {{"paymentId", r.payment_id},
          {"receiptNo", r.receipt_no},
          {"status", r.status},
          {"paidAt", r.paid_at},
          {"description", r.description},
          {"period", r.period ? oj{{"start", r.period->start}, {"end", r.period->end}} : oj(nullptr)},
          {"amount", r.amount},
          {"currency", r.currency},
          {"method", json_or_null(r.method)},
          {"reference", json_or_null(r.reference)},
          {"receivedBy", json_or_null(r.received_by)},
          {"voidReason", json_or_null(r.void_reason)},
          {"member",
           {{"name", r.member.name},
            {"code", r.member.code},
            {"phone", json_or_null(r.member.phone)},
            {"email", json_or_null(r.member.email)}}},
          {"verification", r.verification}};
}

shape::Shape receipt_view_shape() {
  using namespace shape;
  return record("ReceiptView",
                {{"paymentId", text()},
                 {"receiptNo", text()},
                 {"status", text()},
                 {"paidAt", text()},
                 {"description", text()},
                 {"period", nullable(record("ReceiptPeriod", {{"start", text()}, {"end", text()}}))},
                 {"amount", number()},
                 {"currency", text()},
                 {"method", nullable(text())},
                 {"reference", nullable(text())},
                 {"receivedBy", nullable(text())},
                 {"voidReason", nullable(text())},
                 {"member", record("ReceiptMember", {{"name", text()},
                                                     {"code", text()},
                                                     {"phone", nullable(text())},
                                                     {"email", nullable(text())}})},
                 {"verification", text()}});
}

}  // namespace ombrelin::payments
