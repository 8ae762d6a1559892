/*
 * Checks of the gym name and currency code, each throwing AppError::msg with the message the user
 * sees.
 */
#include "settings/gym_rules.hpp"

#include "core/error.hpp"
#include "core/text.hpp"
#include "core/text_limits.hpp"
#include "core/unicode.hpp"

namespace ombrelin::settings {

void check_gym_name(std::string_view name) {
  if (name.size() < 2) throw AppError::msg("Enter the gym name.");
  limit_text(name, kNameLimit, "the gym name");
}

std::string checked_currency(std::string_view typed) {
  std::string currency = unicode::to_upper(trim_text(typed));
  // The length counts bytes after trimming and upper-casing, so " lkr " becomes "LKR" and passes.
  if (currency.size() != kCurrencyCodeLength || unicode::has_control_characters(currency, false)) {
    throw AppError::msg("Enter a 3-letter currency code such as LKR.");
  }
  return currency;
}

}  // namespace ombrelin::settings
