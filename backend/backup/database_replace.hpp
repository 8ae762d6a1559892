#pragma once
// Copying a whole database into the live one: the copy-in of a restore, and
// putting the safety copy back when a restore cannot be finished.

#include "backup/database_copy.hpp"
#include "db/sql.hpp"

namespace ombrelin::backup {

// Replaces the contents of `live` with those of the `main` database of
// `source`, 100 pages a step; a busy file is tried three times in all,
// 100 ms apart. A failure leaves `live` with its former contents and its
// usual connection set-up. After success the caller applies the connection
// set-up again: a source of another page size leaves `live` in rollback-journal
// mode. The caller holds the database lock.
void replace_database_contents(db::Connection& live, db::Connection& source, const CopyStepHook& after_step = {});

}  // namespace ombrelin::backup
