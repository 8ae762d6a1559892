/*
 * Mounts a size-limited tmpfs over a fresh temp folder inside a mount namespace private to the
 * calling thread, then lets a test fill it. The constructor enters that namespace first and mounts
 * only when this worked. why_not_ keeps the text of the first step that failed, and mounted_
 * decides whether the destructor unmounts. Both fill methods append zeros to one "filler" file.
 * fill_leaving asks free_bytes first to work out how much to write.
 */
#include "support/small_disk.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace testing_support {
namespace {

// Once per thread: a mount namespace of its own whose mounts stay out of
// the machine's. Threads and programs started from it afterwards share it.
std::string enter_private_mounts() {
  // The thread_local lambda runs once per thread and later calls answer its cached text, so a
  // failure is reported again on each call without a retry.
  thread_local std::string failure = [] {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    // Making every mount under / private, recursively, keeps the tmpfs mounted below from
    // propagating to a namespace that shared mounts would still link it to.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("private mounts: ") + std::strerror(errno);
    }
    return std::string();
  }();
  return failure;
}

}  // namespace

SmallDisk::SmallDisk(std::size_t bytes) {
  why_not_ = enter_private_mounts();
  if (!why_not_.empty()) return;
  // For example, 1048576 bytes gives "size=1048576,mode=0700".
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (::mount("tmpfs", path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why_not_ = std::string("mount: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH unmounts lazily, so files still open inside do not make it fail. The TempDir member
  // is destroyed after this body and then removes the emptied folder.
  if (mounted_) ::umount2(path().c_str(), MNT_DETACH);
}

void SmallDisk::fill() {
  const std::string name = (path() / "filler").string();
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // Down to single bytes, so not even a part of a page is left.
  const std::vector<char> zeros(1 << 20, 0);
  // The chunk size halves from 1 MiB down to 1 byte, and each size is written until a write comes
  // back short or fails.
  for (std::size_t chunk = zeros.size(); chunk > 0; chunk /= 2) {
    while (::write(fd, zeros.data(), chunk) == static_cast<ssize_t>(chunk)) {
    }
  }
  ::close(fd);
}

void SmallDisk::fill_leaving(std::size_t left) {
  const std::size_t free = free_bytes();
  if (free <= left) return;
  const std::string name = (path() / "filler").string();
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::vector<char> zeros(1 << 16, 0);
  // Writes free minus left bytes in pieces of at most 64 KiB. For example, 200000 free and 10000
  // left writes 65536, 65536 and 58928. A short write stops it early.
  for (std::size_t to_write = free - left; to_write > 0;) {
    const std::size_t chunk = std::min(to_write, zeros.size());
    if (::write(fd, zeros.data(), chunk) != static_cast<ssize_t>(chunk)) break;
    to_write -= chunk;
  }
  ::close(fd);
}

std::size_t SmallDisk::free_bytes() const {
  struct statvfs st {};
  if (::statvfs(path().c_str(), &st) != 0) return 0;
  // f_bavail counts the blocks left to unprivileged users, in units of f_frsize.
  return static_cast<std::size_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace testing_support
