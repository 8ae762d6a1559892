#pragma once
#include <string_view>

namespace ombrelin::db {
// Migration script n (1-based), compiled into the program.
std::string_view migration_script(int version);
}  // namespace ombrelin::db
