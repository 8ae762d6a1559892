#pragma once
// Runs a program with given standard input and environment additions, and
// collects its exit code, standard output and standard error.

#include <map>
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

// build/ombrelinctl --data-dir DIR with the given request lines.
ProcessResult run_driver(const std::string& data_dir, const std::vector<std::string>& requests,
                         const std::map<std::string, std::string>& env = {});

}  // namespace testing_support
