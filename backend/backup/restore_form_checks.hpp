#pragma once
// What a backup's records must be beyond their lengths and ranges: what the
// program's own forms and commands could have stored. Each record is read
// through the very rule its command keeps.

#include "db/sql.hpp"

namespace ombrelin::backup {

// Throws the Msg a restore shows for a file the program did not make (see
// foreign_changes) when a stored record breaks a rule of the command that
// writes it: texts trimmed and free of control characters, minimum lengths,
// the forms of e-mails, usernames, currencies, dates, photos and machine
// user numbers, whole cents, unique phones and staff e-mails, plan dates as
// the sale computes them. Run on the private copy, brought up to the
// current schema, after require_program_limits.
void require_program_forms(db::Connection& copy);

}  // namespace ombrelin::backup
