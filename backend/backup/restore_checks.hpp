#pragma once
// What a backup must be before it may replace the live data. Run on a private
// copy of the chosen file, never on the file itself.

#include "db/sql.hpp"

namespace ombrelin::backup {

// Checks a copy that claims schema `version` (1 up to the current one) and
// brings it up to the current schema: intact pages, a gym, every table and
// column that version has, nothing in its schema that our own migrations of
// that version do not make (a trigger or view would act on the live data),
// migrations that run cleanly, rows the program could have written (see
// require_program_data); the planner statistics are then rebuilt. Throws
// the Msg texts a restore shows; the copy is then of no further use.
void check_and_update_backup(db::Connection& copy, int version);

}  // namespace ombrelin::backup
