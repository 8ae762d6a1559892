#pragma once
// A private file beside a chosen name, for a database copy that is not yet
// (or never) meant to stand under that name.

#include <filesystem>

namespace ombrelin::backup {

// Creates "." + name + "." + random + ".partial" beside `beside`, readable by
// its owner only, and removes it with its SQLite companions unless kept. No
// backup pattern ("auto-*.db", "before-restore-*") matches the name.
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
  bool kept_ = false;
};

}  // namespace ombrelin::backup
