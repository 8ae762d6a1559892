#include "backup/temporary_copy.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <set>
#include <utility>
#include <string_view>
#include <system_error>

#include "core/crypto.hpp"

namespace ombrelin::backup {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSuffix = ".partial";
constexpr std::size_t kRandomBytes = 6;
constexpr std::array<std::string_view, 3> kCompanions = {"-journal", "-wal", "-shm"};

// Copies this process holds open, by device and inode (whatever path names
// them). A sweep never opens them: closing any descriptor of a file drops
// the POSIX locks SQLite holds on it here. The lock is held while a copy is
// made and marked, and while a sweep decides and removes, so a copy just
// made is never taken for a left-behind one.
struct LiveCopies {
  using FileId = std::pair<dev_t, ino_t>;
  std::mutex mutex;
  std::multiset<FileId> ids;
};

LiveCopies& live_copies() {
  static LiveCopies copies;
  return copies;
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// "." + a non-empty name + "." + 12 lower-case hex digits + ".partial".
bool is_copy_name(std::string_view name) {
  constexpr std::size_t kHex = kRandomBytes * 2;
  if (name.size() < 1 + 1 + 1 + kHex + kSuffix.size() || name.front() != '.' || !name.ends_with(kSuffix)) {
    return false;
  }
  const std::string_view random = name.substr(name.size() - kSuffix.size() - kHex, kHex);
  return name[name.size() - kSuffix.size() - kHex - 1] == '.' && std::all_of(random.begin(), random.end(), is_lower_hex);
}

// The copy a companion name belongs to, or the name itself.
std::string_view copy_name_of(std::string_view name) {
  for (const std::string_view companion : kCompanions) {
    if (name.ends_with(companion)) return name.substr(0, name.size() - companion.size());
  }
  return name;
}

// Whether a program still works on the copy: its flock is held.
bool is_owned(const fs::path& copy) {
  struct stat st {};
  if (::lstat(copy.c_str(), &st) != 0) return errno != ENOENT;  // a companion whose copy is gone is left behind
  if (live_copies().ids.contains({st.st_dev, st.st_ino})) return true;
  const int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno != ENOENT;
  const bool owned = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return owned;
}

void remove_with_companions(const fs::path& copy) {
  std::error_code ignored;
  fs::remove(copy, ignored);
  for (const std::string_view companion : kCompanions) fs::remove(fs::path(copy.native() + std::string(companion)), ignored);
}

}  // namespace

void remove_left_behind_copies(const fs::path& folder) noexcept {
  try {
    std::error_code ec;
    std::set<fs::path> copies;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      const std::string_view copy = copy_name_of(name);
      if (!is_copy_name(copy)) continue;
      if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
      copies.insert(folder / std::string(copy));
    }
    std::lock_guard lock(live_copies().mutex);
    for (const fs::path& copy : copies) {
      if (!is_owned(copy)) remove_with_companions(copy);
    }
  } catch (...) {
    // A sweep that cannot finish leaves the rest for the next one.
  }
}

TemporaryCopy::TemporaryCopy(const fs::path& beside) {
  remove_left_behind_copies(beside.parent_path());
  const auto suffix = crypto::to_hex(crypto::random_bytes(kRandomBytes).data(), kRandomBytes);
  path_ = beside.parent_path() / ("." + beside.filename().string() + "." + suffix + std::string(kSuffix));
  std::lock_guard lock(live_copies().mutex);
  // Owner-only from the first byte: the data is never readable by others,
  // not even while it is being written.
  owner_fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (owner_fd_ < 0) {
    throw fs::filesystem_error("cannot create the copy", path_, std::error_code(errno, std::generic_category()));
  }
  // Marks the copy as worked on for as long as this object lives; a program
  // killed half-way releases it with its descriptors.
  ::flock(owner_fd_, LOCK_EX | LOCK_NB);
  struct stat st {};
  ::fstat(owner_fd_, &st);
  id_ = {st.st_dev, st.st_ino};
  live_copies().ids.insert(id_);
}

TemporaryCopy::~TemporaryCopy() {
  if (!kept_) remove_with_companions(path_);
  {
    std::lock_guard lock(live_copies().mutex);
    auto& ids = live_copies().ids;
    if (const auto found = ids.find(id_); found != ids.end()) ids.erase(found);
  }
  // Closed last: the connection on the copy is gone by now, so no lock of
  // SQLite's goes with this descriptor.
  ::close(owner_fd_);
}

}  // namespace ombrelin::backup
