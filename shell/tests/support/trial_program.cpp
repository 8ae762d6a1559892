// Stands in for a newly installed program in the relaunch and update trial
// tests. It starts the way the program does (an overdue trial ended, the
// data folder claimed, its own trial watched), then does what
// TRIAL_PROGRAM_DOES says. It first notes its process id and arguments in
// "<itself>.started"; one that migrates the data notes "<itself>.migrated". TRIAL_DEADLINE_MS and TRIAL_GRACE_MS are the limits
// it holds a trial to (one it begins itself, or one it finds with a deadline
// further ahead); TRIAL_TAKES_MS how long its slow steps take.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/data_dir.hpp"
#include "app/data_folder_lock.hpp"
#include "db/database.hpp"
#include "update_trial.hpp"
#include "updater/self_install.hpp"

namespace {

std::chrono::milliseconds from_environment(const char* name, std::chrono::milliseconds otherwise) {
  const char* value = std::getenv(name);
  return value ? std::chrono::milliseconds(std::atoll(value)) : otherwise;
}

void note(const std::string& file, const std::string& text) { std::ofstream(file, std::ios::app) << text << '\n'; }

// Waits for SIGTERM, which must be blocked in every thread beforehand.
void wait_for_term() {
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  int got = 0;
  sigwait(&term, &got);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ombrelin;
  const std::string itself = argv[0];
  const std::vector<std::string> arguments(argv, argv + argc);
  {
    std::ofstream started(itself + ".started", std::ios::trunc);
    started << ::getpid();
    for (int i = 1; i < argc; ++i) started << ' ' << argv[i];
    started << '\n';
  }
  // Never near the data of whoever runs the tests.
  if (!std::getenv("XDG_DATA_HOME")) return 3;
  const char* does = std::getenv("TRIAL_PROGRAM_DOES");
  const std::string behaviour = does ? does : "";
  const auto takes = from_environment("TRIAL_TAKES_MS", std::chrono::milliseconds(300));
  if (behaviour == "crash") std::abort();
  if (behaviour == "hang-deaf") std::signal(SIGTERM, SIG_IGN);
  const bool on_term = behaviour == "end-on-term" || behaviour == "confirm-on-term";
  if (on_term) {
    // Before any thread starts, so that only sigwait takes it.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);
  }
  if (behaviour == "confirm-on-term" && !shell::program_on_trial(itself)) {
    // Started again once it had confirmed.
    note(itself + ".ran", "again");
    return 0;
  }

  const auto data_folder = choose_data_dir(primary_data_dir());
  const shell::TrialLimits limits{.start_deadline = from_environment("TRIAL_DEADLINE_MS", std::chrono::seconds(120)),
                                  .end_grace = from_environment("TRIAL_GRACE_MS", std::chrono::seconds(5))};
  shell::end_overdue_trial(itself, data_folder, arguments, limits);
  auto claim = DataFolderLock::try_take(data_folder, kDesktopHolder);
  // Another copy holds the data: hand over to it, as a later launch does.
  if (!claim) return 0;
  if (behaviour == "freeze-before-watch") {
    // Holds the data, yet nothing of its own watches the trial.
    ::raise(SIGSTOP);
    for (;;) ::pause();
  }
  if (behaviour == "migrate-hang-held") {
    // A process that shares its hold on the data folder and keeps it for
    // TRIAL_TAKES_MS after this one ended, as a program that is slow to let
    // go does. Started while this process has a single thread.
    const pid_t parent = ::getpid();
    if (::fork() == 0) {
      while (::getppid() == parent) ::usleep(10'000);
      ::usleep(static_cast<useconds_t>(takes.count()) * 1000);
      ::_exit(0);
    }
  }
  shell::TrialWatch trial(itself, data_folder, arguments, limits);

  if (behaviour == "exit-0") return 0;
  if (behaviour == "hang" || behaviour == "hang-deaf") {
    for (;;) ::pause();
  }
  if (behaviour == "freeze") {
    // Not even its own deadline can run.
    ::raise(SIGSTOP);
    for (;;) ::pause();
  }
  if (behaviour == "migrate-hang" || behaviour == "migrate-hang-held") {
    auto conn = db::open_database(data_folder / db::kDatabaseFileName);
    conn->exec("CREATE TABLE from_the_future (id INTEGER PRIMARY KEY); PRAGMA user_version = " +
               std::to_string(db::kSchemaVersion + 1));
    note(itself + ".migrated", "migrated");
    for (;;) ::pause();
  }
  if (behaviour == "end-on-term") {
    wait_for_term();
    // Tidies up for a while, as the program's own shutdown does.
    std::this_thread::sleep_for(takes);
    note(itself + ".ended", "ended");
    return 0;
  }
  if (behaviour == "confirm-on-term") {
    wait_for_term();
    trial.confirm();
    return 0;
  }
  if (behaviour == "confirm" || behaviour == "confirm-late") {
    if (behaviour == "confirm-late") std::this_thread::sleep_for(takes);
    trial.confirm();
    // Runs on after the watcher has let it be.
    ::sleep(1);
    note(itself + ".ran", "ran");
    return 0;
  }
  return 2;
}
