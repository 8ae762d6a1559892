#pragma once
// Money amounts in major units, as charges, plan sales and package prices
// read them.

#include <cmath>

namespace ombrelin {

// Larger amounts are refused wherever one is read, so that no sum of stored
// amounts can overflow into infinity.
inline constexpr double kMaxAmount = 1'000'000'000.0;

// Amounts are kept in whole cents, rounded half away from zero as the
// receipt code rounds them: what is stored is what every screen shows.
inline double round_to_cents(double amount) { return std::round(amount * 100.0) / 100.0; }

// Whether `amount` is already in whole cents, as every stored amount is.
inline bool is_whole_cents(double amount) { return round_to_cents(amount) == amount; }

// A finite amount from zero (or from just above zero) up to kMaxAmount.
inline bool amount_in_range(double amount, bool zero_allowed) {
  return std::isfinite(amount) && (zero_allowed ? amount >= 0 : amount > 0) && amount <= kMaxAmount;
}

}  // namespace ombrelin
