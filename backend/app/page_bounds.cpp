/*
 * Collects the back end's text, amount and package-duration limits under the names the pages use,
 * converting the floating amount limit to an integer through whole_number, which refuses any
 * fractional value.
 */
#include "app/page_bounds.hpp"

#include "core/amounts.hpp"
#include "core/error.hpp"
#include "core/text_limits.hpp"
#include "members/packages.hpp"

namespace ombrelin {
namespace {

long long whole_number(double value) {
  const auto whole = static_cast<long long>(value);
  // Casting truncates, so a fractional bound fails the round trip: 12.5 becomes 12, and 12.0
  // differs from 12.5, so it throws.
  if (static_cast<double>(whole) != value) throw AppError::msg("a shared bound is not a whole number");
  return whole;
}

}  // namespace

std::vector<std::pair<std::string, long long>> page_bounds() {
  return {
      {"nameLength", static_cast<long long>(kNameLimit)},
      {"addressLength", static_cast<long long>(kAddressLimit)},
      {"secretLength", static_cast<long long>(kSecretLimit)},
      {"amount", whole_number(kMaxAmount)},
      {"packageLength", members::kMaxDuration},
  };
}

}  // namespace ombrelin
