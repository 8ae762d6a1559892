#pragma once
// What the rows of a backup must be before they may replace the live data:
// what this program could have written. Run on the private copy, brought up
// to the current schema.

#include "db/sql.hpp"

namespace ombrelin::backup {

// The Msg a restore shows for a file holding what the program did not make.
AppError foreign_changes();

// Throws the Msg text a restore shows for a file the program did not make
// when the copy breaks a rule the program's own writes always keep: one
// active owner, counters ahead of the numbers drawn from them, every value
// of its column's type, password and PIN hashes clean text within the cost
// sign-in verifies and never of the empty text, the owner's a hash sign-in
// can verify, queued terminal commands in the forms the program queues, texts,
// lists and amounts within what its forms accept.
void require_program_data(db::Connection& copy);

// Replaces the copy's planner statistics with the program's own: a file's
// statistics steer every query of the live data once it is restored.
void rebuild_planner_statistics(db::Connection& copy);

}  // namespace ombrelin::backup
