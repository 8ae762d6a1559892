#include "backup/temporary_copy.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/crypto.hpp"

namespace ombrelin::backup {

namespace fs = std::filesystem;

TemporaryCopy::TemporaryCopy(const fs::path& beside) {
  const auto suffix = crypto::to_hex(crypto::random_bytes(6).data(), 6);
  path_ = beside.parent_path() / ("." + beside.filename().string() + "." + suffix + ".partial");
  // Owner-only from the first byte: the data is never readable by others,
  // not even while it is being written.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw fs::filesystem_error("cannot create the copy", path_, std::error_code(errno, std::generic_category()));
  }
  ::close(fd);
}

TemporaryCopy::~TemporaryCopy() {
  if (kept_) return;
  std::error_code ignored;
  for (const char* companion : {"", "-journal", "-wal", "-shm"}) {
    fs::remove(fs::path(path_.native() + companion), ignored);
  }
}

}  // namespace ombrelin::backup
