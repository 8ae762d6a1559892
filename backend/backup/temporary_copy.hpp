#pragma once
// A private file beside a chosen name, for a database copy or an archive
// that is not yet (or never) meant to stand under that name.
//
// Each one is noted in the data folder before it is created and the note is
// cleared once the file is renamed or removed. A note is a file of its own;
// when the data folder's disk has no room for one, it goes into space
// reserved for notes at start-up, which writing into takes no new room, so
// a copy to another drive still works while that disk is full. A program killed half-way
// leaves its notes behind, and the next start removes exactly the files they
// name: never a file found by its name alone, never one through a link.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <utility>

namespace ombrelin::backup {

// Flushes a folder's entries (a rename into or out of it) to disk.
void flush_folder(const std::filesystem::path& folder);

// Creates "." + name + "." + 12 hex digits + ".partial" beside `beside`,
// readable by its owner only, and removes it with its SQLite companions
// ("-journal", "-wal", "-shm") unless kept. No backup pattern ("auto-*.db",
// "before-restore-*") matches the name. The note lies in `data_dir`; the
// caller owns that folder's lock. NoteDiskFull when that folder's disk has
// no room for the note.
class TemporaryCopy {
 public:
  TemporaryCopy(const std::filesystem::path& beside, const std::filesystem::path& data_dir);
  ~TemporaryCopy();
  TemporaryCopy(const TemporaryCopy&) = delete;
  TemporaryCopy& operator=(const TemporaryCopy&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The file has been renamed to its final name: nothing is removed.
  void keep() { kept_ = true; }
  // Flushes the finished file to disk, renames it onto `target` and flushes
  // the folder, so the name never stands for a file not yet on disk.
  void rename_onto(const std::filesystem::path& target);
  // Flushes the file to disk and moves it to `target` (a free name on the
  // same file system), from then on treating it as there: the note names it
  // at its new name, with its identity, before it moves, so a kill at any
  // moment leaves it noted where it is, and once another file stands at
  // that name (the file moved on) the next start leaves that one alone.
  void move_to(const std::filesystem::path& target);

 private:
  void clear_note() noexcept;

  std::filesystem::path data_dir_;
  std::filesystem::path path_;
  // The note's own file, or the reserved space holding it in `slot_`.
  std::filesystem::path note_;
  std::optional<std::size_t> slot_;
  bool kept_ = false;
};

// Whether `path` names a TemporaryCopy or one of its companions: a file
// not yet (or never) a copy, which no listing of copies shows.
bool is_temporary_copy(const std::filesystem::path& path);

// Removes the files that notes in `data_dir` (its own and those in the
// reserved space) name, with their companions, and the notes: what a copy, export or restore killed half-way left behind.
// A noted file is removed only while it is still the regular file that was
// created (same device and inode) and every folder on its way is a real
// folder; a note without that identity removes nothing. A note whose file
// could not be removed stays for the next start.
// Failures are otherwise ignored. Run once at start-up, under the data
// folder's lock, before anything makes a new temporary file.
void remove_noted_temporary_files(const std::filesystem::path& data_dir) noexcept;

// The folder inside the data folder that holds the notes; it exists only
// while there are notes.
std::filesystem::path temporary_file_notes(const std::filesystem::path& data_dir);

// The file in the data folder that keeps room for a few notes ahead.
std::filesystem::path reserved_note_space(const std::filesystem::path& data_dir);

// Makes the reserved space whole (written, not a hole) when it is missing
// or short; a link or anything but a file there is left alone, and then
// only notes of their own are made. Failures (a full disk) are ignored.
// Run at start-up after remove_noted_temporary_files.
void reserve_note_space(const std::filesystem::path& data_dir) noexcept;

}  // namespace ombrelin::backup
