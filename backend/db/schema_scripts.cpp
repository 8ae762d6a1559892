/*
 * Maps a migration number, counted from 1, to its script, one of five texts compiled into the
 * program and declared below as external views.
 */
#include "db/schema_scripts.hpp"

#include <stdexcept>

namespace ombrelin::embedded {
extern const std::string_view schema_v1;
extern const std::string_view schema_v2;
extern const std::string_view schema_v3;
extern const std::string_view schema_v4;
extern const std::string_view schema_v5;
}  // namespace ombrelin::embedded

namespace ombrelin::db {

std::string_view migration_script(int version) {
  switch (version) {
    case 1: return embedded::schema_v1;
    case 2: return embedded::schema_v2;
    case 3: return embedded::schema_v3;
    case 4: return embedded::schema_v4;
    case 5: return embedded::schema_v5;
    // Zero, negatives and numbers past 5 throw out_of_range naming the number: version 6 gives "no
    // migration script 6".
    default: throw std::out_of_range("no migration script " + std::to_string(version));
  }
}

}  // namespace ombrelin::db
