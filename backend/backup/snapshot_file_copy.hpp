#pragma once
// A database copy read straight from the live file in blocks of pages, for
// when that file provably holds the read snapshot being copied. It costs a
// fraction of the processor time of SQLite's copy page by page, which reads
// and writes each page on its own through both connections' caches.

#include <filesystem>

#include "backup/database_copy.hpp"
#include "db/sql.hpp"

namespace ombrelin::backup {

// Whether every page of the read transaction that `source` holds open lies
// in its main file, and stays there unchanged until that transaction ends.
// Runs a passive checkpoint on a connection of its own, which may first
// copy pages of the log into the file. False whenever it cannot tell: the
// source writes or is outside a transaction, has no log (rollback journal)
// or no file, or the log keeps pages of the snapshot (a reader of an older
// snapshot holds them back, another checkpoint is running).
bool snapshot_lies_in_file(db::Connection& source);

// Copies the pages of the read snapshot of `source` from its main file into
// `target`, an empty file, 100 pages a step, marks the copy for a rollback
// journal as a copy of the program's is, and flushes it to disk. Only while
// snapshot_lies_in_file holds for that same transaction. `after_step` is
// called after each step that left pages to copy.
// Copies the files of `source`'s main database byte for byte into `target`,
// an empty file: its main file, and its write-ahead log (if it holds
// anything) into `target` + "-wal". Nothing is read through SQLite's
// b-trees, so a damaged database is copied as it is, where SQLite's copy
// page by page may stop at the damage, and nothing is written into the
// source's files. True when a log was copied, which the caller folds into
// the copy; without one the copy is marked for a rollback journal. Only
// while nothing writes to `source` (its writer's lock held).
bool copy_database_files(db::Connection& source, const std::filesystem::path& target);

void copy_snapshot_from_file(db::Connection& source, const std::filesystem::path& target,
                             const CopyStepHook& after_step);

}  // namespace ombrelin::backup
