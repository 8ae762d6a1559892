/*
 * Replaces renameat2 for the whole test program. While a FailingExchange is registered in the
 * process-wide pointer and armed, one exchange call returns -1 with that instance's errno. Every
 * other call goes straight to the syscall.
 */
#include "support/failing_exchange.hpp"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace testing_support {
namespace {

std::atomic<FailingExchange*> active{nullptr};

}  // namespace

FailingExchange::FailingExchange(int error) : error_(error) {
  FailingExchange* none = nullptr;
  // Registers only when no instance is set, so a second live instance throws.
  if (!active.compare_exchange_strong(none, this)) throw std::logic_error("one failing exchange at a time");
}

FailingExchange::~FailingExchange() { active = nullptr; }

bool FailingExchange::fails_now() {
  // The post-decrement counts down the calls let through. With arm(2), the first two calls return
  // false and the third fails.
  if (!armed_ || exchanges_left_-- != 0) return false;
  armed_ = false;
  fired_ = true;
  return true;
}

}  // namespace testing_support

// Takes the C library's place for the whole test program.
extern "C" int renameat2(int old_dir, const char* old_path, int new_dir, const char* new_path,
                         unsigned int flags) noexcept {
  testing_support::FailingExchange* fault = testing_support::active;
  if (fault && (flags & RENAME_EXCHANGE) != 0 && fault->fails_now()) {
    errno = fault->error();
    return -1;
  }
  return static_cast<int>(::syscall(SYS_renameat2, old_dir, old_path, new_dir, new_path, flags));
}
