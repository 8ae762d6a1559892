#pragma once
// The live database file replaced by a checked one by renaming alone: the
// live file takes the safety copy's name in the very step in which the
// checked file takes the live name. Nothing of either is copied, so the
// data folder never holds more than the two files, and there is no moment
// at which either name stands for anything but a whole database.

#include <filesystem>
#include <optional>

#include "db/sql.hpp"

namespace ombrelin::backup {

// Whether two folders lie on one file system, where a rename moves a file.
bool on_one_file_system(const std::filesystem::path& a, const std::filesystem::path& b);

// The live file made to stand alone and kept from every other connection
// while its name is given to another file: its write-ahead log copied into
// it and gone (no "-wal" or "-shm" stays beside it that the file put under
// its name could take for its own), and the connection holding it
// exclusively, which also shows that no other program has it open. Given
// back (the usual locking and set-up again) when this ends, unless the
// connection was handed over (closed as the writer moves to the new file).
// The caller holds the writer, with the readers and checkpoints aside
// paused.
class LiveFileLockdown {
 public:
  // None, with the connection as it was, when the file cannot be had so:
  // another program has it open, or damage keeps SQLite from switching its
  // journal.
  static std::optional<LiveFileLockdown> take(db::Connection& live);
  ~LiveFileLockdown();
  LiveFileLockdown(LiveFileLockdown&& other) noexcept : live_(std::exchange(other.live_, nullptr)) {}
  LiveFileLockdown(const LiveFileLockdown&) = delete;
  LiveFileLockdown& operator=(const LiveFileLockdown&) = delete;
  LiveFileLockdown& operator=(LiveFileLockdown&&) = delete;

  // The connection is being closed: nothing is given back.
  void handed_over() { live_ = nullptr; }
  // The connection stays on a file no longer under its name: it may still
  // read, but never write there again (its journal would land beside the
  // file now under that name), and it keeps the file locked, so that it
  // never takes a journal left under that name for its own and plays it
  // into the file it holds.
  void strand();

 private:
  explicit LiveFileLockdown(db::Connection& live) : live_(&live) {}
  db::Connection* live_;
};

// Exchanges the files under the two names in one step. False, with
// nothing changed, where the file system cannot; throws the system's error
// otherwise.
bool exchange_files(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace ombrelin::backup
