/*
 * Replaces the process with another program after marking every descriptor from 3 up
 * close-on-exec, so only the standard three reach it.
 */
#include "exec_program.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <unistd.h>

#include "core/error.hpp"

namespace fs = std::filesystem;

namespace ombrelin::shell {

void close_on_exec_from(int first) {
  // ~0U as the upper bound reaches every descriptor; marking rather than closing leaves them
  // usable should execv fail.
  if (::close_range(static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11 know no such flag: mark each open descriptor.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    if (fd >= first) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  }
}

std::vector<char*> argv_of(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  // Pointers into the strings of arguments, ended by the null that execv needs.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

void exec_program(const fs::path& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv = argv_of(arguments);
  close_on_exec_from(3);
  ::execv(program.c_str(), argv.data());
  throw AppError::shell("cannot start " + program.string() + ": " + std::strerror(errno));
}

}  // namespace ombrelin::shell
