/*
 * Keeps one process owning a data folder through an exclusive flock on its instance.lock file,
 * held for as long as a DataFolderLock keeps the descriptor open. try_take opens the file, checks
 * that it is a regular file, locks it without waiting and then writes a "<holder> <pid>" note.
 * holder_of and in_use_error read that note back without locking. Moving an object passes the
 * descriptor on and leaves -1 behind, so only one object ever closes it.
 */
#include "app/data_folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace fs = std::filesystem;

namespace ombrelin {
namespace {

// "<holder> <process id>\n"; a reader sees at most a few dozen bytes.
constexpr std::size_t kNoteLimit = 128;

// Reads errno, so it must be built straight after the failing call.
AppError errno_error(std::string_view what, const fs::path& path) {
  return AppError::io(std::string(what) + " " + path.string() + ": " + std::strerror(errno));
}

// Links are not followed and nothing waits on a pipe: the lock is only ever
// a plain file of its own, never someone else's file truncated in its name.
constexpr int kLockOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

AppError not_a_file_error(const fs::path& path) {
  return AppError::io("cannot open " + path.string() + ": it is not a regular file");
}

std::string read_note(const fs::path& folder) {
  // Opened without a lock; a missing file or a link gives an empty note.
  const int fd = ::open(DataFolderLock::lock_file(folder).c_str(), O_RDONLY | kLockOpenFlags);
  if (fd < 0) return {};
  char buffer[kNoteLimit];
  // At most kNoteLimit bytes from the start; a longer note is cut.
  const ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
  ::close(fd);
  if (got <= 0) return {};
  std::string note(buffer, static_cast<std::size_t>(got));
  // "ombrelinctl 4242\n" becomes "ombrelinctl 4242".
  if (const auto end = note.find('\n'); end != std::string::npos) note.resize(end);
  return note;
}

void write_note(int fd, std::string_view holder) {
  const std::string note = std::string(holder) + " " + std::to_string(::getpid()) + "\n";
  // Only a later opener's message depends on the note: a failed write
  // leaves the lock as good as it was.
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, note.data(), note.size(), 0);
  }
}

}  // namespace

fs::path DataFolderLock::lock_file(const fs::path& folder) { return folder / "instance.lock"; }

std::optional<DataFolderLock> DataFolderLock::try_take(const fs::path& folder, std::string_view holder) {
  const fs::path file = lock_file(folder);
  // The 0600 mode only applies when the file is created; an existing file keeps its rights.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | kLockOpenFlags, 0600);
  if (fd < 0) {
    // O_NOFOLLOW makes a link fail with ELOOP, and a folder refuses O_RDWR with EISDIR.
    if (errno == ELOOP || errno == EISDIR) throw not_a_file_error(file);
    throw errno_error("cannot open", file);
  }
  struct stat st {};
  // Checked on the opened descriptor, so it is the very file that will be locked; a pipe, which
  // O_NONBLOCK opened without waiting, is refused here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw not_a_file_error(file);
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // close may overwrite errno, so it is saved and restored for errno_error.
    const int lock_errno = errno;
    ::close(fd);
    if (lock_errno == EWOULDBLOCK) return std::nullopt;
    errno = lock_errno;
    throw errno_error("cannot lock", file);
  }
  // The note is written only once the lock is held, so only the owner ever writes it.
  write_note(fd, holder);
  return DataFolderLock(fd, folder);
}

DataFolderLock DataFolderLock::take(const fs::path& folder, std::string_view holder) {
  auto lock = try_take(folder, holder);
  if (!lock) throw in_use_error(folder);
  return std::move(*lock);
}

std::string DataFolderLock::holder_of(const fs::path& folder) {
  const std::string note = read_note(folder);
  // "ombrelin-offline 77" gives "ombrelin-offline"; a note without a space is answered whole.
  return note.substr(0, note.find(' '));
}

AppError DataFolderLock::in_use_error(const fs::path& folder) {
  const std::string note = read_note(folder);
  std::string by = "another program";
  // A note starting with a space has no holder name and falls back to "another program";
  // "ombrelinctl 4242" gives "ombrelinctl (process 4242)".
  if (const auto space = note.find(' '); space != std::string::npos && space > 0) {
    by = note.substr(0, space) + " (process " + note.substr(space + 1) + ")";
  }
  return AppError::msg("The data folder " + folder.string() + " is already in use by " + by +
                       ". Only one program can use it at a time; close the other one first.");
}

DataFolderLock::DataFolderLock(DataFolderLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), folder_(std::move(other.folder_)) {}

DataFolderLock& DataFolderLock::operator=(DataFolderLock&& other) noexcept {
  if (this != &other) {
    // This object's own lock is released before it takes the other's.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    folder_ = std::move(other.folder_);
  }
  return *this;
}

DataFolderLock::~DataFolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace ombrelin
