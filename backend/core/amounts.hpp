#pragma once
// Money amounts in major units, as charges, plan sales and package prices
// read them.

#include <cmath>

namespace ombrelin {

// Larger amounts are refused wherever one is read, so that no sum of stored
// amounts can overflow into infinity.
inline constexpr double kMaxAmount = 1'000'000'000.0;

// A finite amount from zero (or from just above zero) up to kMaxAmount.
inline bool amount_in_range(double amount, bool zero_allowed) {
  return std::isfinite(amount) && (zero_allowed ? amount >= 0 : amount > 0) && amount <= kMaxAmount;
}

}  // namespace ombrelin
