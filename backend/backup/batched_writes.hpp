#pragma once
// A SQLite file system for a database written once from start to end, as a
// copy is: SQLite writes one page per call, and the pages of a copy come in
// order, so they are gathered and written many pages at a time. Reads,
// syncs and truncation see the file as if every page had been written at
// once.

namespace ombrelin::backup {

// The name to open a connection with (the `vfs` argument); registered on
// first use. Built on SQLite's default file system.
const char* batched_writes_vfs();

}  // namespace ombrelin::backup
