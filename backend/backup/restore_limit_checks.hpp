#pragma once
// What a backup's texts, lists and amounts may be before they replace the
// live data: no more than the program's own commands let anybody enter, so
// that no restored value slows or breaks what reads it.

#include "db/sql.hpp"

namespace ombrelin::backup {

// Throws the Msg a restore shows for a file the program did not make (see
// foreign_changes) when a value lies outside those limits. Run on the
// private copy, brought up to the current schema.
void require_program_limits(db::Connection& copy);

}  // namespace ombrelin::backup
