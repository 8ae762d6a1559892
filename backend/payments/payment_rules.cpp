#include "payments/payment_rules.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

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

std::string method_paid_now(const std::optional<std::string>& method) {
  std::string chosen = method.value_or("CASH");
  check_payment_method(chosen);
  return chosen;
}

std::string next_receipt_no(db::Connection& conn) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "R-%06lld", static_cast<long long>(next_sequence(conn, "receipt_seq", 1)));
  return buffer;
}

}  // namespace ombrelin::payments
