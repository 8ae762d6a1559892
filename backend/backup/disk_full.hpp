#pragma once
// A restore that runs out of room must say so: told that a good backup is
// "not a backup" or damaged, an owner may throw it away.

#include <filesystem>

#include "core/error.hpp"

namespace ombrelin::backup {

// Whether the exception being handled says the disk (or the user's quota)
// is full, whichever layer threw it: SQLite, the file system, or an
// AppError made from either. Call only from inside a catch block.
bool handling_disk_full();

// Rethrows the exception being handled when it says the disk is full, so
// that a catch that rewords failures as a verdict on the file lets it
// through. Call only from inside a catch block.
void rethrow_if_disk_full();

// The Msg a restore shows when `folder`'s disk has no room for its work.
AppError restore_disk_full(const std::filesystem::path& folder);

// The data folder's disk has no room to note a temporary file, so a copy,
// wherever it was to go, is not begun. Counts as a full disk.
class NoteDiskFull : public AppError {
 public:
  explicit NoteDiskFull(const std::filesystem::path& data_dir);
};

}  // namespace ombrelin::backup
