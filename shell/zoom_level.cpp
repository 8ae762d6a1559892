/*
 * Reads the zoom level a request carries and refuses anything that is not a finite number from 0.5
 * to 3.
 */
#include "zoom_level.hpp"

#include <cmath>

#include "core/error.hpp"

namespace ombrelin::shell {

namespace {
constexpr double kSmallest = 0.5;
constexpr double kLargest = 3.0;
}  // namespace

double zoom_level_from(const nlohmann::json& args) {
  // A non-object argument is treated like a missing key: the iterator is set to args.end(), so the
  // single test below covers both cases.
  const auto level = args.is_object() ? args.find("level") : args.end();
  if (level == args.end() || !level->is_number()) throw AppError::msg("The zoom level must be a number.");
  const double value = level->get<double>();
  if (!std::isfinite(value) || value < kSmallest || value > kLargest) {
    throw AppError::msg("The zoom level must be between 0.5 and 3.");
  }
  return value;
}

}  // namespace ombrelin::shell
