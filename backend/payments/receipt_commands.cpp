// Opening a receipt, and verifying a paper receipt from its QR text or its
// typed number.

#include <functional>

#include "core/unicode.hpp"
#include "core/text.hpp"
#include "payments/commands.hpp"
#include "payments/receipt_design.hpp"
#include "payments/receipts.hpp"
#include "state/app_state.hpp"

namespace ombrelin::payments {
namespace {

constexpr std::string_view kQrPrefix = "MRR1:";
constexpr std::size_t kMaxTypedBytes = 40;

// What was scanned or typed: a receipt number, and the code when scanned.
struct ReceiptClaim {
  std::string receipt_no;
  std::optional<std::string> code;
};

ReceiptClaim read_claim(const std::string& entered) {
  const std::string text = trim_text(entered);
  if (text.starts_with(kQrPrefix)) {
    const std::string rest = text.substr(kQrPrefix.size());
    // Split at the last colon: the code never holds one, a number might.
    const auto colon = rest.rfind(':');
    if (colon == std::string::npos) throw AppError::msg("This QR code is not an Ombrelin receipt.");
    return {rest.substr(0, colon), rest.substr(colon + 1)};
  }
  if (text.empty() || text.size() > kMaxTypedBytes) {
    throw AppError::msg("Scan the receipt QR code or type the receipt number.");
  }
  return {unicode::to_upper(text), std::nullopt};
}

nlohmann::ordered_json outcome(std::string_view name, const std::optional<ReceiptView>& receipt) {
  return {{"outcome", name}, {"receipt", receipt ? serialize_receipt(*receipt) : nlohmann::ordered_json(nullptr)}};
}

// The signing key for a command on a read connection: the one it sees, or
// (the first time a receipt is looked up, or after the stored key was
// damaged) the one the writer keeps or makes. Asked once per call.
class ReadingSigningKey {
 public:
  ReadingSigningKey(db::Connection& reader, db::DbHandle& db) : reader_(reader), db_(db) {}

  std::string operator()() {
    if (!key_) key_ = stored_signing_key(reader_);
    if (!key_) key_ = load_signing_key(*db_.lock());
    return *key_;
  }

 private:
  db::Connection& reader_;
  db::DbHandle& db_;
  std::optional<std::string> key_;
};

}  // namespace

Result get_receipt_command(CommandContext& ctx) {
  const std::string payment_id = ctx.args.text("paymentId");
  auto conn = ctx.state().db->read();
  ReadingSigningKey signing_key(*conn, *ctx.state().db);
  auto receipt = load_receipt(*conn, ReceiptKey::PaymentId, payment_id, std::ref(signing_key));
  if (!receipt) throw AppError::msg("This payment has no receipt yet.");
  return {{"receipt", serialize_receipt(*receipt)}, {"design", to_json(load_receipt_design(*conn))}};
}

Result verify_receipt_command(CommandContext& ctx) {
  const std::string entered = ctx.args.text("code");
  auto conn = ctx.state().db->read();
  const ReceiptClaim claim = read_claim(entered);
  ReadingSigningKey signing_key(*conn, *ctx.state().db);
  auto receipt = load_receipt(*conn, ReceiptKey::ReceiptNo, claim.receipt_no, std::ref(signing_key));
  if (!receipt) return outcome("NOT_FOUND", std::nullopt);
  if (!claim.code) return outcome("FOUND", receipt);
  if (!check_receipt_code(signing_key(), receipt->payment_id, receipt->receipt_no, receipt->amount, receipt->paid_at,
                          *claim.code)) {
    return outcome("MISMATCH", receipt);
  }
  return outcome(receipt->status == "VOID" ? "VOIDED" : "VERIFIED", receipt);
}

shape::Shape get_receipt_result() {
  using namespace shape;
  return record("ReceiptAnswer", {{"receipt", receipt_view_shape()}, {"design", receipt_design_shape()}});
}

shape::Shape verify_receipt_result() {
  using namespace shape;
  return record("VerifyResult", {{"outcome", one_of({"NOT_FOUND", "FOUND", "MISMATCH", "VOIDED", "VERIFIED"})},
                                 {"receipt", nullable(receipt_view_shape())}});
}

}  // namespace ombrelin::payments
