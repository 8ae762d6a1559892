#pragma once
// Starts the disk writing what a copy has written so far, so the flush at
// the end waits for the last few megabytes rather than the whole file. Only
// a hint: the flush before the rename is what makes the copy durable.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace ombrelin::backup {

class EarlyWriteback {
 public:
  explicit EarlyWriteback(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~EarlyWriteback() {
    if (fd_ >= 0) ::close(fd_);
  }
  EarlyWriteback(const EarlyWriteback&) = delete;
  EarlyWriteback& operator=(const EarlyWriteback&) = delete;

  // Called after each step of 100 pages.
  void after_step() {
    if (fd_ >= 0 && ++steps_ % kStepsPerWriteback == 0) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  }

 private:
  static constexpr int kStepsPerWriteback = 20;  // 2,000 pages, 8 MiB of 4 KiB pages
  int fd_;
  int steps_ = 0;
};

}  // namespace ombrelin::backup
