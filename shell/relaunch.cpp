#include "relaunch.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/error.hpp"
#include "app/data_folder_lock.hpp"
#include "updater/self_install.hpp"

namespace fs = std::filesystem;

namespace ombrelin::shell {
namespace {

constexpr auto kTrialPoll = std::chrono::milliseconds(100);

enum class Trial { kept, failed };

// Asks the child to end, then kills it once the grace is over; reaps it.
void end_child(pid_t child, std::chrono::milliseconds grace) {
  ::kill(child, SIGTERM);
  const auto kill_at = std::chrono::steady_clock::now() + grace;
  for (;;) {
    const pid_t ended = ::waitpid(child, nullptr, WNOHANG);
    if (ended == child || (ended < 0 && errno != EINTR)) return;
    if (std::chrono::steady_clock::now() >= kill_at) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(child, SIGKILL);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// A copy of the program holds the data: a new program that ended well
// without confirming handed over to it.
bool data_held_by_another(const fs::path& data_folder) {
  try {
    return !DataFolderLock::try_take(data_folder, kDesktopHolder);
  } catch (...) {
    return false;
  }
}

// Runs the program on trial as a child until it confirms, ends or runs out
// of time.
Trial run_on_trial(const fs::path& program, const std::vector<std::string>& arguments, TrialRecord record,
                   int& exit_code) {
  std::vector<char*> argv = argv_of(arguments);
  close_on_exec_from(3);
  pid_t child = 0;
  // posix_spawn reports a program that cannot be executed at all.
  if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return Trial::failed;
  // The deadline on disk, the one every other watcher of the trial keeps.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                 record.deadline - std::chrono::system_clock::now());
  try {
    note_process_on_trial(program, child);
  } catch (...) {
    // The child notes itself too.
  }
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended == child) {
      exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
      if (!program_on_trial(program)) return Trial::kept;
      return exit_code == 0 && data_held_by_another(record.data_folder) ? Trial::kept : Trial::failed;
    }
    if (ended < 0 && errno != EINTR) return Trial::kept;
    if (!program_on_trial(program)) {
      exit_code = 0;
      return Trial::kept;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      // Running but never ready: the gym has no gateway and no window.
      end_child(child, record.end_grace);
      exit_code = 1;
      return Trial::failed;
    }
    std::this_thread::sleep_for(kTrialPoll);
  }
}

[[noreturn]] void put_back_and_start(const fs::path& program, const fs::path& data_folder,
                                     const std::vector<std::string>& arguments) {
  // Either the previous program is back, or the new one confirmed just as it
  // was ended: it has proven itself and starts again.
  if (roll_back_trial(program, data_folder, false) != RollBack::failed) exec_program(program, arguments);
  throw AppError::shell("the new " + program.string() + " did not start and the previous one cannot be put back");
}

}  // namespace

int relaunch_program(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& data_folder,
                     TrialLimits limits) {
  if (!program_on_trial(program)) exec_program(program, arguments);
  TrialRecord record;
  try {
    record = begin_trial(program, data_folder, limits, false);
  } catch (const AppError& error) {
    std::fprintf(stderr, "%s\n", error.display().c_str());
    put_back_and_start(program, data_folder, arguments);
  }
  int exit_code = 0;
  if (run_on_trial(program, arguments, record, exit_code) == Trial::kept) return exit_code;
  put_back_and_start(program, data_folder, arguments);
}

}  // namespace ombrelin::shell
