#include "updater/self_install.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "core/error.hpp"

namespace fs = std::filesystem;

namespace ombrelin::shell {
namespace {

AppError install_error(const std::string& step, int error) {
  return AppError::msg("The update could not be installed: " + step + " (" + std::strerror(error) + ").");
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, so a late write error is not lost.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// Removes the half-made file unless it was renamed into place.
class PartialFile {
 public:
  explicit PartialFile(std::string path) : path_(std::move(path)) {}
  ~PartialFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  PartialFile(PartialFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  const std::string& path() const { return path_; }
  void keep() { path_.clear(); }

 private:
  std::string path_;
};

void write_all(int fd, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t written = ::write(fd, contents.data(), contents.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw install_error("writing the new program", errno);
    }
    contents.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Writes `contents` to a new file beside `target` with `mode`, flushed to
// disk; removed again unless the caller renames it into place.
PartialFile write_beside(const fs::path& target, std::string_view contents, mode_t mode) {
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::string name_template = (folder / ("." + target.filename().string() + ".update-XXXXXX")).string();
  FileDescriptor file(::mkostemp(name_template.data(), O_CLOEXEC));
  if (file.get() < 0) throw install_error("creating a file in " + folder.string(), errno);
  PartialFile partial(name_template);

  write_all(file.get(), contents);
  if (::fchmod(file.get(), mode) != 0) throw install_error("setting its permissions", errno);
  if (::fsync(file.get()) != 0) throw install_error("flushing it to disk", errno);
  if (file.close() != 0) throw install_error("closing it", errno);
  return partial;
}

}  // namespace

void sync_folder_of(const fs::path& target) {
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

void replace_file_atomically(const fs::path& target, std::string_view contents) {
  struct stat old {};
  if (::stat(target.c_str(), &old) != 0) throw install_error("reading " + target.string(), errno);
  if (!S_ISREG(old.st_mode)) throw install_error(target.string() + " is not a file", EINVAL);
  PartialFile partial = write_beside(target, contents, old.st_mode & 07777);

  // The running program stays beside the new one until the new one has
  // started once, so a program that cannot start can be put back.
  const fs::path previous = previous_program_path(target);
  if (::unlink(previous.c_str()) != 0 && errno != ENOENT) throw install_error("removing " + previous.string(), errno);
  if (::link(target.c_str(), previous.c_str()) != 0) {
    std::error_code copy_error;
    fs::copy_file(target, previous, fs::copy_options::overwrite_existing, copy_error);
    if (copy_error) throw install_error("keeping the running program", copy_error.value());
  }
  if (::rename(partial.path().c_str(), target.c_str()) != 0) {
    const int rename_errno = errno;
    ::unlink(previous.c_str());
    throw install_error("putting it in place", rename_errno);
  }
  partial.keep();

  // Flush the rename too. The new program is in place already, so a failure
  // here is not reported as a failed install.
  sync_folder_of(target);
}

void write_file_atomically(const fs::path& target, std::string_view contents) {
  PartialFile partial = write_beside(target, contents, 0600);
  if (::rename(partial.path().c_str(), target.c_str()) != 0) throw install_error("writing " + target.string(), errno);
  partial.keep();
  sync_folder_of(target);
}

fs::path previous_program_path(const fs::path& program) { return program.string() + ".previous"; }

bool program_on_trial(const fs::path& program) {
  struct stat st {};
  return ::lstat(previous_program_path(program).c_str(), &st) == 0;
}

}  // namespace ombrelin::shell
