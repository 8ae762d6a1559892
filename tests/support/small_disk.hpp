#pragma once
// A small disk of its own (a tmpfs) that a test can fill, mounted in a
// mount namespace private to the test's thread and the programs it starts,
// so nothing else on the machine sees it. Needs the right to mount (root,
// as in CI); usable() says whether it was made.

#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace testing_support {

class SmallDisk {
 public:
  explicit SmallDisk(std::size_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool usable() const { return mounted_; }
  // Why it could not be made.
  const std::string& why_not() const { return why_not_; }
  const std::filesystem::path& path() const { return mount_point_.path(); }

  // Writes a file until the disk has no room left.
  void fill();
  // Writes a file until the disk has only about `left` bytes free.
  void fill_leaving(std::size_t left);
  // Bytes still free for an ordinary user.
  std::size_t free_bytes() const;

 private:
  TempDir mount_point_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace testing_support
