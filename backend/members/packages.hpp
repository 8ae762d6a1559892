#pragma once
// Membership packages: the rules every package meets and the insert that the
// package screen and first-run setup share.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/sql.hpp"

namespace ombrelin::members {

// The longest package, in days or months: ten years and a little.
inline constexpr int64_t kMaxDuration = 3660;

// Msg "Enter a package name.", "Enter a valid price." or "Enter a valid
// duration." for the first rule broken.
void validate_package(std::string_view name, double price, int64_t duration_value, std::string_view duration_unit);

// Validates, then inserts an offered package; answers its id. Writes no audit
// row. The caller holds the database lock.
std::string insert_package(db::Connection& conn, std::string_view tenant_id, std::string_view branch_id,
                           std::string_view currency, std::string_view name,
                           const std::optional<std::string>& description, double price, int64_t duration_value,
                           std::string_view duration_unit);

}  // namespace ombrelin::members
