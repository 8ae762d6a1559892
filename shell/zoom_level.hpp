#pragma once
// The zoom level a page asks its web view for.

#include <nlohmann/json.hpp>

namespace ombrelin::shell {

// The argument `level` of a zoom request: a number from 0.5 to 3 (the page
// offers 0.85 to 1.3). Anything else throws AppError, so a bad request never
// leaves the window unreadable.
double zoom_level_from(const nlohmann::json& args);

}  // namespace ombrelin::shell
