#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "core/error.hpp"
#include "relaunch.hpp"
#include "support/temp_dir.hpp"
#include "updater/self_install.hpp"

using ombrelin::shell::exec_program;
using ombrelin::shell::previous_program_path;
using ombrelin::shell::relaunch_program;
using ombrelin::shell::replace_file_atomically;
using ombrelin::shell::TrialLimits;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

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

namespace {

void write_program(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  fs::permissions(path, fs::perms(0755));
}

std::string contents_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// An installed update runs on trial: the old program waits beside it until
// the new one has started once (the program confirms by removing it).
TEST(Relaunch, ANewProgramThatCannotStartIsReplacedByThePreviousOne) {
  const std::string old_program = "#!/bin/sh\necho \"old $1\"\n";
  struct Case {
    const char* name;
    std::string new_program;
  };
  const Case cases[] = {
      {"it fails before starting", "#!/bin/sh\necho 'cannot start' >&2\nexit 1\n"},
      {"it is killed before starting", "#!/bin/sh\nkill -9 $$\n"},
      {"it cannot be executed at all", std::string("\x7f" "ELF garbage", 12)},
  };
  for (const auto& c : cases) {
    testing_support::TempDir dir;
    const fs::path program = dir / "ombrelin-offline";
    write_program(program, c.new_program);
    write_program(previous_program_path(program), old_program);
    const auto result = in_child([&] { relaunch_program(program, {program.string(), "--minimized"}); });
    EXPECT_EQ(result.exit_code, 0) << c.name;
    EXPECT_EQ(result.out, "old --minimized\n") << c.name;
    EXPECT_EQ(contents_of(program), old_program) << c.name;
    EXPECT_FALSE(fs::exists(previous_program_path(program))) << c.name;
  }
}

TEST(Relaunch, ANewProgramThatStartedStaysAndRunsOn) {
  testing_support::TempDir dir;
  const fs::path program = dir / "ombrelin-offline";
  const fs::path finished = dir / "finished";
  // Confirms its start, then keeps running after the watcher has gone.
  const std::string new_program = "#!/bin/sh\nrm -f \"$0.previous\"\nsleep 0.5\necho \"new $1\" > " +
                                  finished.string() + "\nexit 3\n";
  write_program(program, new_program);
  write_program(previous_program_path(program), "#!/bin/sh\necho old\n");
  const auto result = in_child([&] { _exit(relaunch_program(program, {program.string(), "--minimized"})); });
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(contents_of(program), new_program);
  for (int i = 0; i < 50 && !fs::exists(finished); ++i) usleep(100'000);
  EXPECT_EQ(contents_of(finished), "new --minimized\n");

  // Not on trial: the program simply starts in this process's place.
  const auto plain = in_child([&] { relaunch_program(program, {program.string(), "x"}); });
  EXPECT_EQ(plain.exit_code, 3);
}

namespace {

// Installs the stand-in program over `old_program` the way an update does.
void install_stand_in(const fs::path& program, const std::string& old_program) {
  write_program(program, old_program);
  replace_file_atomically(program, contents_of(TRIAL_PROGRAM_PATH));
}

bool process_gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

// A real program on trial, watched with a short start deadline.
TEST(Relaunch, AnInstalledProgramIsKeptOrPutBackByHowItsFirstStartGoes) {
  const std::string old_program = "#!/bin/sh\necho \"old $1\"\n";
  struct Case {
    const char* does;
    bool put_back;
  };
  const Case cases[] = {
      // Running but never confirming: ended, then the previous one starts.
      {"hang", true},
      {"hang-deaf", true},  // ignores the request to end: killed
      {"crash", true},
      // Ends well without confirming, as a second instance that handed over
      // to the running one does: no failure of the new program.
      {"hand-over", false},
      {"confirm", false},
  };
  const TrialLimits limits{.start_deadline = 500ms, .end_grace = 300ms};
  for (const auto& c : cases) {
    testing_support::TempDir dir;
    const fs::path program = dir / "ombrelin-offline";
    install_stand_in(program, old_program);
    const std::string installed = contents_of(program);
    const auto result = in_child([&] {
      setenv("TRIAL_PROGRAM_DOES", c.does, 1);
      _exit(relaunch_program(program, {program.string(), "--minimized"}, limits));
    });
    const std::string started = contents_of(program.string() + ".started");
    ASSERT_TRUE(started.ends_with(" --minimized\n")) << c.does << ": " << started;
    const pid_t new_pid = std::stoi(started);
    EXPECT_EQ(result.exit_code, 0) << c.does;
    if (c.put_back) {
      EXPECT_EQ(result.out, "old --minimized\n") << c.does;
      EXPECT_EQ(contents_of(program), old_program) << c.does;
      EXPECT_FALSE(fs::exists(previous_program_path(program))) << c.does;
      EXPECT_TRUE(process_gone(new_pid)) << c.does << ": the new program was ended";
    } else {
      EXPECT_EQ(result.out, "") << c.does << ": the previous program must not run";
      EXPECT_TRUE(contents_of(program) == installed) << c.does << ": the new program stays in place";
    }
  }
}

TEST(Relaunch, ANewProgramThatHandsOverStaysOnTrialAndOneThatConfirmsRunsOn) {
  const TrialLimits limits{.start_deadline = 5s, .end_grace = 300ms};
  testing_support::TempDir dir;
  const fs::path program = dir / "ombrelin-offline";

  install_stand_in(program, "#!/bin/sh\necho old\n");
  const auto handed_over = in_child([&] {
    setenv("TRIAL_PROGRAM_DOES", "hand-over", 1);
    _exit(relaunch_program(program, {program.string()}, limits));
  });
  EXPECT_EQ(handed_over.exit_code, 0);
  // Its next start is still the first real one.
  EXPECT_TRUE(fs::exists(previous_program_path(program)));

  const auto confirmed = in_child([&] {
    setenv("TRIAL_PROGRAM_DOES", "confirm", 1);
    _exit(relaunch_program(program, {program.string()}, limits));
  });
  EXPECT_EQ(confirmed.exit_code, 0);
  EXPECT_FALSE(fs::exists(previous_program_path(program)));
  const fs::path ran = program.string() + ".ran";
  for (int i = 0; i < 100 && !fs::exists(ran); ++i) usleep(100'000);
  EXPECT_TRUE(fs::exists(ran)) << "the confirmed program ran on after the watcher let it be";
}

TEST(Relaunch, ConfirmingAStartLetsThePreviousProgramGo) {
  testing_support::TempDir dir;
  const fs::path program = dir / "ombrelin-offline";
  write_program(program, "new");
  write_program(previous_program_path(program), "old");
  EXPECT_TRUE(ombrelin::shell::program_on_trial(program));
  ombrelin::shell::confirm_program_started(program);
  EXPECT_FALSE(ombrelin::shell::program_on_trial(program));
  EXPECT_EQ(contents_of(program), "new");
  ombrelin::shell::confirm_program_started(program);  // nothing to do is fine
}
