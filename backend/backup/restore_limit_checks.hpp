#pragma once
// What a backup's texts, numbers, amounts, settings and counts may be before
// they replace the live data: no more than the program's own commands let
// anybody enter or keep, so that no restored value slows or breaks what reads
// it. Each limit is the constant its command reads.

#include <set>
#include <string>

#include "db/sql.hpp"

namespace ombrelin::backup {

// Throws the Msg a restore shows for a file the program did not make (see
// foreign_changes) when a value lies outside those limits. Run on the
// private copy, brought up to the current schema.
void require_program_limits(db::Connection& copy);

// The columns those limits bound, as "table.column".
std::set<std::string> limited_columns();

}  // namespace ombrelin::backup
