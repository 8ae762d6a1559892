#pragma once
// A program killed half-way, as a test can stage it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace testing_support {

// Runs `work` in a child process, which dies by SIGKILL where `work` calls
// the function it is given, as a program killed half-way does: no
// destructor runs.
inline void killed_while(const std::function<void(const std::function<void()>& die)>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    work([] { ::kill(::getpid(), SIGKILL); });
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

}  // namespace testing_support
