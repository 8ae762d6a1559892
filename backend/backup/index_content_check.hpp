#pragma once
// Whether every index of a database holds exactly the entries of its
// table. PRAGMA quick_check reads every page but not this; PRAGMA
// integrity_check does, with one lookup in each index for every row, which
// at a gym of 2,000,000 check-ins takes over a minute. Here each index is
// read once in its own order and each table once, and a digest of the
// entries is compared: a single changed byte on either side shows.

#include "db/sql.hpp"

namespace ombrelin::backup {

// False when an index's entries differ from its table's rows. Run on a file
// whose pages PRAGMA quick_check found sound and whose schema is the
// program's own (index definitions of plain columns, partial ones with a
// simple WHERE); a table with an index on an expression is checked by
// PRAGMA integrity_check of that table instead. Throws SQLite's errors.
bool indexes_match_their_tables(db::Connection& conn);

}  // namespace ombrelin::backup
