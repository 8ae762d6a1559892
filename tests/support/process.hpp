#pragma once
// Runs a program with given standard input and environment additions, and
// collects its exit code, standard output and standard error.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
  int exit_code = -1;
  std::string out;
  std::string err;
  std::vector<std::string> out_lines() const;
};

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
                          const std::map<std::string, std::string>& env = {});

// A program left running with its standard input open, for tests that need
// it alive while something else happens. The destructor closes its input and
// waits for it (killing it when it does not end).
class RunningProcess {
 public:
  RunningProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});
  ~RunningProcess();
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;

  int pid() const { return pid_; }
  // Writes one line to its input and answers the next line of its output
  // that is not an event line ("" when it ends or says nothing within 60 s).
  std::string request(const std::string& line);
  // Writes one line to its input without waiting for an answer.
  bool send(const std::string& line);
  // Closes its input and waits for the end: exit code, the rest of its
  // output and all of its standard error.
  ProcessResult finish();

 private:
  int pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string pending_out_;
  bool finished_ = false;
};

// build/ombrelinctl --data-dir DIR with the given request lines.
ProcessResult run_driver(const std::string& data_dir, const std::vector<std::string>& requests,
                         const std::map<std::string, std::string>& env = {});

// build/ombrelinctl --data-dir DIR, left running.
std::unique_ptr<RunningProcess> start_driver(const std::string& data_dir);

}  // namespace testing_support
