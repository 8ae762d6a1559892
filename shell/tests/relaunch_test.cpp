#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "core/error.hpp"
#include "relaunch.hpp"

using ombrelin::shell::exec_program;

namespace {

struct ChildResult {
  int exit_code = -1;
  std::string out;
};

// Runs `body` in a child process with standard output captured; a thrown
// AppError's text becomes its output and exit code 99.
template <class Body>
ChildResult in_child(Body body) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    try {
      body();
    } catch (const ombrelin::AppError& error) {
      const std::string text = error.display();
      (void)!write(1, text.data(), text.size());
      _exit(99);
    }
    _exit(98);
  }
  close(out[1]);
  ChildResult result;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) result.out.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace

TEST(Relaunch, StartsTheProgramWithTheSameArgumentsAndNothingElseOfThisRun) {
  const auto result = in_child([] {
    // Stands for what a run holds open without close-on-exec, such as a
    // listening socket: it must not reach the next run.
    const int held = open("/dev/null", O_RDONLY);
    dup2(held, 57);
    exec_program("/bin/sh", {"/bin/sh", "-c",
                             "test -e /proc/self/fd/57 && echo held || echo closed; printf '%s|%s\\n' \"$0\" \"$1\"",
                             "ombrelin-offline", "--minimized and more"});
  });
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_EQ(result.out, "closed\nombrelin-offline|--minimized and more\n");
}

TEST(Relaunch, AFailedStartIsReportedWithThePath) {
  const auto result = in_child([] { exec_program("/nonexistent/ombrelin-offline", {"ombrelin-offline"}); });
  EXPECT_EQ(result.exit_code, 99);
  EXPECT_EQ(result.out, "Application error: cannot start /nonexistent/ombrelin-offline: No such file or directory");
}
