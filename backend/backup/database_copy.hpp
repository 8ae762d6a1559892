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

// Whether `target` would be written on the disk that holds `data_dir`: a
// copy straight there takes no longer than that private copy would, and
// needs room for one copy rather than two. False when it cannot tell.
bool on_the_data_disk(const std::filesystem::path& target, const std::filesystem::path& data_dir);

// A copy of the snapshot `live` reads, made like backup_database_to's into
// a noted temporary file in the data folder and removed with the result.
// A copy or an export to another drive is made from it once the caller has
// let its read go: a drive that is slow or hangs then holds that private
// copy, never the live snapshot, which keeps the log from being copied and
// started again. None when the data folder's disk has no room for it (what
// it had written is removed); every other failure is thrown.
std::unique_ptr<TemporaryCopy> snapshot_into_data_folder(db::Connection& live, const std::filesystem::path& data_dir,
                                                         const CopyStepHook& after_step = {});

// The finished database copy `copy` (see snapshot_into_data_folder) written
// to `target` as backup_database_to writes one: through a temporary name
// beside it, flushed, then renamed. The caller has refused the live
// database and the data folder as target. `after_step` is called after
// each block written.
void backup_copy_to(const std::filesystem::path& copy, const std::filesystem::path& target,
                    const std::filesystem::path& data_dir, const CopyStepHook& after_step = {});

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
