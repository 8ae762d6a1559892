#pragma once
// Copies of the live database: read from the live file in blocks when it
// holds the snapshot being copied, otherwise with SQLite's online backup API
// page by page.

#include <filesystem>
#include <functional>
#include <memory>

#include "db/sql.hpp"

namespace ombrelin::backup {

class TemporaryCopy;

// Called after each step that left pages to copy; tests use it to fail a
// copy half-way.
using CopyStepHook = std::function<void()>;

// What a copy may do to the live file.
enum class LiveFile {
  // Bring the pages of its log into it first (a passive checkpoint, as the
  // program's own), so that the copy can read it in blocks.
  MayCheckpoint,
  // Nothing is written into it: a restore may be reading that very file.
  Untouched,
};

// Copies the `main` database of `live` into a new file at `target` (missing
// folders are created). The copy is written to a temporary name beside the
// target and renamed onto it only once complete and flushed, so a failed copy
// never stands under the target's name and an older file there survives it.
// The copy is readable by its owner only. Refuses the live database and its
// companions as target, and anything there that is not a file or a folder.
// The temporary file is noted in `data_dir` (see TemporaryCopy). The caller
// holds the database lock.
void backup_database_to(db::Connection& live, const std::filesystem::path& target,
                        const std::filesystem::path& data_dir, const CopyStepHook& after_step = {},
                        LiveFile live_file = LiveFile::MayCheckpoint);

// A finished copy still under its temporary name beside `target`, for a
// caller that checks it before it may stand under that name.
struct CopyAside {
  std::filesystem::path target;
  std::unique_ptr<TemporaryCopy> file;
  CopyAside(std::filesystem::path target, std::unique_ptr<TemporaryCopy> file);
  CopyAside(CopyAside&&) noexcept;
  CopyAside& operator=(CopyAside&&) noexcept;
  // Removes the file unless it was renamed onto the target.
  ~CopyAside();
  void rename_onto_target();
};

// backup_database_to up to the rename.
CopyAside backup_database_aside(db::Connection& live, const std::filesystem::path& target,
                                const std::filesystem::path& data_dir, const CopyStepHook& after_step = {});

// The same copy made of the live database's files byte for byte (see
// copy_database_files): nothing read through SQLite's b-trees, so it is
// made of a damaged database too, and nothing written into the live files.
// The caller holds the database lock for the whole call.
void file_copy_of_database_to(db::Connection& live, const std::filesystem::path& target,
                              const std::filesystem::path& data_dir);

}  // namespace ombrelin::backup
