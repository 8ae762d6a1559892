/*
 * Runs helper programs under test with pipes on stdin, stdout and stderr. run_process feeds all
 * input and gathers all output until the child ends. RunningProcess keeps a child alive for
 * line-by-line requests, and finish or the destructor closes stdin and reaps it. run_driver and
 * start_driver aim both of these at the built ombrelinctl with a data folder.
 */
#include "support/process.hpp"

#include "support/hang_guard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace testing_support {

// Splits on newlines. A last line without a trailing newline still counts.
std::vector<std::string> ProcessResult::out_lines() const {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

namespace {

pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int in_pipe[2],
            int out_pipe[2], int err_pipe[2]) {
  // A program that ends before it read its input must not take the test
  // down with it: writing to it then fails with EPIPE instead.
  static const bool pipe_signal_ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  (void)pipe_signal_ignored;
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Restores the default in the child. An ignored disposition would otherwise pass through
    // execv.
    std::signal(SIGPIPE, SIG_DFL);
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // Closing every pipe end in the child lets each side see EOF once the other closes.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    // Each entry is added on top of the inherited environment or overrides it.
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv does no PATH search, so argv[0] must be a path. Exit code 127 marks a failed exec.
    execv(args[0], args.data());
    _exit(127);
  }
  // The parent drops the child's ends so reads return 0 when the child exits.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  return pid;
}

// Lines starting with this prefix are pushed events, which request skips when looking for an
// answer.
constexpr std::string_view kEventLine = R"({"event":)";

void read_all(int fd, std::string& into) {
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // Stops after 60 seconds without data, or at EOF or a read error.
    if (poll(&p, 1, 60000) <= 0) return;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    into.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
                          const std::map<std::string, std::string>& env) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  const pid_t pid = spawn(argv, env, in_pipe, out_pipe, err_pipe);
  ProcessResult result;
  std::size_t written = 0;
  bool in_open = true;
  // With no input, stdin closes at once and the child sees EOF on its first read.
  if (input.empty()) {
    close(in_pipe[1]);
    in_open = false;
  }
  bool out_open = true, err_open = true;
  // Writing input and reading both outputs in one poll loop keeps a child that fills an output
  // pipe from blocking while input is still being fed.
  while (out_open || err_open) {
    std::vector<pollfd> fds;
    if (out_open) fds.push_back({out_pipe[0], POLLIN, 0});
    if (err_open) fds.push_back({err_pipe[0], POLLIN, 0});
    if (in_open) fds.push_back({in_pipe[1], POLLOUT, 0});
    // A poll error or 60 seconds of silence ends the loop.
    if (poll(fds.data(), fds.size(), 60000) <= 0) break;
    for (const auto& p : fds) {
      if (!p.revents) continue;
      if (p.fd == in_pipe[1]) {
        ssize_t n = write(in_pipe[1], input.data() + written, input.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        // A short write keeps the offset for the next round. A failed write, such as EPIPE after
        // the child closed stdin, stops feeding input.
        if (n <= 0 || written == input.size()) {
          close(in_pipe[1]);
          in_open = false;
        }
        continue;
      }
      char buf[65536];
      ssize_t n = read(p.fd, buf, sizeof buf);
      if (n <= 0) {
        close(p.fd);
        (p.fd == out_pipe[0] ? out_open : err_open) = false;
      } else {
        (p.fd == out_pipe[0] ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  if (in_open) close(in_pipe[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  // -1 when the child did not exit normally, for example when it was killed by a signal.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

RunningProcess::RunningProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  pid_ = spawn(argv, env, in_pipe, out_pipe, err_pipe);
  in_ = in_pipe[1];
  out_ = out_pipe[0];
  err_ = err_pipe[0];
}

RunningProcess::~RunningProcess() {
  // finish has already closed and reaped everything.
  if (finished_) return;
  close(in_);
  // Closing stdin asks the child to end. Stdout is then drained so it cannot block on a full pipe,
  // and SIGKILL comes only after kHangGuard.
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char buf[4096];
      // A read returning 0 means EOF. The short sleep keeps the loop from spinning while waitpid
      // still sees the child.
      if (read(out_, buf, sizeof buf) <= 0) usleep(10000);
    }
  }
  close(out_);
  close(err_);
}

bool RunningProcess::send(const std::string& line) {
  const std::string text = line + "\n";
  return write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Returns the first non-event line after sending. Bytes past that line stay in pending_out_ for
// the next request. An empty string means the send failed, the deadline passed or stdout ended.
std::string RunningProcess::request(const std::string& line) {
  if (!send(line)) return {};
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  for (;;) {
    if (const auto end = pending_out_.find('\n'); end != std::string::npos) {
      std::string answer = pending_out_.substr(0, end);
      pending_out_.erase(0, end + 1);
      if (answer.starts_with(kEventLine)) continue;
      return answer;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{out_, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
    char buf[4096];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) return {};
    pending_out_.append(buf, static_cast<std::size_t>(n));
  }
}

ProcessResult RunningProcess::finish() {
  ProcessResult result;
  close(in_);
  // Starts from any bytes request buffered but did not consume.
  result.out = pending_out_;
  read_all(out_, result.out);
  read_all(err_, result.err);
  int status = 0;
  waitpid(pid_, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  close(out_);
  close(err_);
  // Tells the destructor that nothing is left to close or reap.
  finished_ = true;
  return result;
}

ProcessResult run_driver(const std::string& data_dir, const std::vector<std::string>& requests,
                         const std::map<std::string, std::string>& env) {
  std::string input;
  // Each request becomes one input line, all written at once to the driver's stdin.
  for (const auto& r : requests) input += r + "\n";
  return run_process({OMBRELINCTL_PATH, "--data-dir", data_dir}, input, env);
}

}  // namespace testing_support

namespace testing_support {

// The caller owns the process. Destroying it closes stdin and reaps the driver.
std::unique_ptr<RunningProcess> start_driver(const std::string& data_dir) {
  return std::make_unique<RunningProcess>(std::vector<std::string>{OMBRELINCTL_PATH, "--data-dir", data_dir});
}

}  // namespace testing_support
