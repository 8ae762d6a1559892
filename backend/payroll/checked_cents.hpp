#pragma once
// Checked 64-bit arithmetic for payroll amounts. Validated salaries keep
// every sum far inside 64 bits, but a restored database can carry any
// stored amount: a sum that does not fit fails the command with a message
// rather than wrapping into a wrong payslip.

#include <cstdint>
#include <string_view>

#include "core/error.hpp"

namespace ombrelin::payroll::cents {

inline constexpr std::string_view kTooLarge =
    "A pay amount is too large to work out. Check the salary settings and the payslip adjustments.";

[[noreturn]] inline void too_large() { throw AppError::msg(kTooLarge); }

inline int64_t add(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) too_large();
  return out;
}

inline int64_t sub(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) too_large();
  return out;
}

inline int64_t mul(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) too_large();
  return out;
}

// Divides rounding to the nearest unit, halves up: adds half the divisor
// (its remainder dropped) first.
inline int64_t rounded_div(int64_t numerator, int64_t divisor) { return add(numerator, divisor / 2) / divisor; }

}  // namespace ombrelin::payroll::cents
