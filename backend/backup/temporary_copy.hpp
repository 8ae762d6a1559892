#pragma once
// A private file beside a chosen name, for a database copy that is not yet
// (or never) meant to stand under that name.

#include <sys/types.h>

#include <filesystem>
#include <utility>

namespace ombrelin::backup {

// Creates "." + name + "." + 12 hex digits + ".partial" beside `beside`,
// readable by its owner only, and removes it with its SQLite companions
// unless kept. No backup pattern ("auto-*.db", "before-restore-*") matches
// the name. While the object lives it holds an exclusive flock on the file,
// so a sweep (in this or another process) can tell it from one left behind
// by a program that died. Before creating it, the folder's left-behind
// copies are swept.
class TemporaryCopy {
 public:
  explicit TemporaryCopy(const std::filesystem::path& beside);
  ~TemporaryCopy();
  TemporaryCopy(const TemporaryCopy&) = delete;
  TemporaryCopy& operator=(const TemporaryCopy&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  int owner_fd_ = -1;
  std::pair<dev_t, ino_t> id_{};
  bool kept_ = false;
};

// Removes from `folder` the copies of the name above (and their "-journal",
// "-wal" and "-shm" companions) that no live TemporaryCopy owns: what a copy,
// export or restore killed half-way left behind. Files of any other name are
// never touched; failures are ignored.
void remove_left_behind_copies(const std::filesystem::path& folder) noexcept;

}  // namespace ombrelin::backup
