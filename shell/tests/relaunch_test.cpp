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

#include "app/data_dir.hpp"
#include "app/data_folder_lock.hpp"
#include "core/error.hpp"
#include "db/database.hpp"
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
    const auto result =
        in_child([&] { relaunch_program(program, {program.string(), "--minimized"}, dir / "data"); });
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
  const auto result =
      in_child([&] { _exit(relaunch_program(program, {program.string(), "--minimized"}, dir / "data")); });
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(contents_of(program), new_program);
  for (int i = 0; i < 50 && !fs::exists(finished); ++i) usleep(100'000);
  EXPECT_EQ(contents_of(finished), "new --minimized\n");

  // Not on trial: the program simply starts in this process's place.
  const auto plain = in_child([&] { relaunch_program(program, {program.string(), "x"}, dir / "data"); });
  EXPECT_EQ(plain.exit_code, 3);
}

namespace {

bool process_gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// Waits for `condition`; the limit only guards against a hang, far above
// what a loaded machine takes.
template <class Condition>
bool eventually(Condition condition, std::chrono::seconds limit = 60s) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    usleep(20'000);
  }
  return true;
}

// An update installed over the previous program the way the updater does,
// with the gym's data beside it. The previous program notes each start in
// "old-ran"; the new one is the stand-in.
class TrialScene {
 public:
  TrialScene() {
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    data_folder = ombrelin::choose_data_dir(ombrelin::primary_data_dir());
    write_program(program, old_program);
    gym_writes("before the install");
    replace_file_atomically(program, contents_of(TRIAL_PROGRAM_PATH));
  }

  // What the gym does with the previous program.
  void gym_writes(const std::string& key) const {
    auto conn = ombrelin::db::open_database(database());
    ombrelin::db::run_migrations(*conn);
    ombrelin::db::execute(*conn, "INSERT INTO app_meta(key, value) VALUES (?1, 'kept')", key);
  }
  bool gym_has(const std::string& key) const {
    auto conn = ombrelin::db::open_database(database());
    return ombrelin::db::scalar_integer(*conn, "SELECT count(*) FROM app_meta WHERE key = ?1", key) == 1;
  }
  // "" when the previous program can open the data, else its refusal.
  std::string previous_program_opens_the_data() const {
    try {
      auto conn = ombrelin::db::open_database(database());
      ombrelin::db::run_migrations(*conn);
      return "";
    } catch (const ombrelin::AppError& error) {
      return error.display();
    }
  }
  std::string old_runs() const { return contents_of(dir / "old-ran"); }
  // The process the stand-in noted as itself; 0 before it started.
  pid_t new_pid() const {
    const std::string started = contents_of(program.string() + ".started");
    return started.empty() ? 0 : std::stoi(started);
  }
  fs::path database() const { return data_folder / ombrelin::db::kDatabaseFileName; }

  testing_support::TempDir dir;
  const fs::path program = dir / "ombrelin-offline";
  const std::string old_program = "#!/bin/sh\necho \"old $1\" >> '" + (dir / "old-ran").string() + "'\n";
  fs::path data_folder;
};

}  // namespace

// A real program on trial, watched by the program that installed it.
TEST(Relaunch, AnInstalledProgramIsKeptOrPutBackWithItsDataByHowItsFirstStartGoes) {
  // Only the cases that hang wait for the deadline; the others get one far
  // above what a loaded machine takes to start.
  constexpr TrialLimits hangs{.start_deadline = 3s, .end_grace = 300ms};
  constexpr TrialLimits ends{.start_deadline = 120s, .end_grace = 300ms};
  struct Case {
    const char* does;
    TrialLimits limits;
    bool put_back;
  };
  const Case cases[] = {
      // Running but never confirming: ended, then the previous one starts.
      {"hang", hangs, true},
      {"hang-deaf", hangs, true},  // ignores the request to end: killed
      // The data goes back as it was, newer schema and log alike.
      {"migrate-hang", hangs, true},
      {"crash", ends, true},
      // Ends well without confirming while no copy of the program runs:
      // nothing would run at all.
      {"exit-0", ends, true},
      {"confirm", ends, false},
  };
  for (const auto& c : cases) {
    TrialScene scene;
    // The gym went on with the previous program until the restart.
    scene.gym_writes("after the install");
    const std::string installed = contents_of(scene.program);
    const auto result = in_child([&] {
      setenv("TRIAL_PROGRAM_DOES", c.does, 1);
      _exit(relaunch_program(scene.program, {scene.program.string(), "--minimized"}, scene.data_folder, c.limits));
    });
    EXPECT_EQ(result.exit_code, 0) << c.does << ": " << result.out;
    const std::string started = contents_of(scene.program.string() + ".started");
    ASSERT_TRUE(started.ends_with(" --minimized\n")) << c.does << ": " << started;
    const pid_t new_pid = scene.new_pid();
    EXPECT_FALSE(fs::exists(ombrelin::shell::trial_record_path(scene.program))) << c.does;
    EXPECT_FALSE(fs::exists(ombrelin::shell::database_before_update(scene.data_folder))) << c.does;
    if (c.put_back) {
      EXPECT_EQ(scene.old_runs(), "old --minimized\n") << c.does;
      EXPECT_EQ(contents_of(scene.program), scene.old_program) << c.does;
      EXPECT_FALSE(fs::exists(previous_program_path(scene.program))) << c.does;
      EXPECT_TRUE(process_gone(new_pid)) << c.does << ": the new program was ended";
      EXPECT_EQ(scene.previous_program_opens_the_data(), "") << c.does;
      EXPECT_TRUE(scene.gym_has("after the install")) << c.does << ": nothing done before the restart is lost";
    } else {
      EXPECT_EQ(scene.old_runs(), "") << c.does << ": the previous program must not run";
      EXPECT_TRUE(contents_of(scene.program) == installed) << c.does << ": the new program stays in place";
    }
  }
}

TEST(Relaunch, ANewProgramThatHandsOverStaysOnTrialAndOneThatConfirmsRunsOn) {
  const TrialLimits limits{.start_deadline = 120s, .end_grace = 300ms};
  TrialScene scene;
  {
    // A copy of the program runs and holds the data.
    const auto running = ombrelin::DataFolderLock::take(scene.data_folder, ombrelin::kDesktopHolder);
    const auto handed_over = in_child([&] {
      setenv("TRIAL_PROGRAM_DOES", "exit-0", 1);
      _exit(relaunch_program(scene.program, {scene.program.string()}, scene.data_folder, limits));
    });
    EXPECT_EQ(handed_over.exit_code, 0);
    // Its next start is still the first real one.
    EXPECT_TRUE(fs::exists(previous_program_path(scene.program)));
    EXPECT_EQ(scene.old_runs(), "");
  }

  const auto confirmed = in_child([&] {
    setenv("TRIAL_PROGRAM_DOES", "confirm", 1);
    _exit(relaunch_program(scene.program, {scene.program.string()}, scene.data_folder, limits));
  });
  EXPECT_EQ(confirmed.exit_code, 0);
  EXPECT_FALSE(fs::exists(previous_program_path(scene.program)));
  const fs::path ran = scene.program.string() + ".ran";
  EXPECT_TRUE(eventually([&] { return fs::exists(ran); })) << "the confirmed program ran on after the watcher let it be";
  EXPECT_EQ(scene.old_runs(), "");
}

// Around the deadline: it counts from the start, a confirmation up to its
// end keeps the program, and a program asked to end gets its grace.
TEST(Relaunch, TheDeadlineCountsFromTheStartAndAnEndedProgramGetsItsGrace) {
  struct Case {
    const char* does;
    TrialLimits limits;
    const char* takes_ms;
    bool put_back;
    const char* leaves;  // what the stand-in notes in "<program><leaves>"
    const char* noted;
  };
  const Case cases[] = {
      // Confirms well after the grace, well before the deadline.
      {"confirm-late", {.start_deadline = 120s, .end_grace = 300ms}, "1500", false, ".ran", "ran\n"},
      // Tidies up for a while once asked to end, well within its grace.
      {"end-on-term", {.start_deadline = 2s, .end_grace = 20s}, "500", true, ".ended", "ended\n"},
      // Confirms as it is asked to end: it has proven itself and starts
      // again.
      {"confirm-on-term", {.start_deadline = 2s, .end_grace = 20s}, "0", false, ".ran", "again\n"},
  };
  for (const auto& c : cases) {
    TrialScene scene;
    const std::string installed = contents_of(scene.program);
    const auto result = in_child([&] {
      setenv("TRIAL_PROGRAM_DOES", c.does, 1);
      setenv("TRIAL_TAKES_MS", c.takes_ms, 1);
      _exit(relaunch_program(scene.program, {scene.program.string(), "--minimized"}, scene.data_folder, c.limits));
    });
    EXPECT_EQ(result.exit_code, 0) << c.does << ": " << result.out;
    // Noted before its output closed, which the watcher's end waits for.
    EXPECT_EQ(contents_of(scene.program.string() + c.leaves), c.noted) << c.does;
    if (c.put_back) {
      EXPECT_EQ(scene.old_runs(), "old --minimized\n") << c.does;
      EXPECT_EQ(contents_of(scene.program), scene.old_program) << c.does;
    } else {
      EXPECT_EQ(scene.old_runs(), "") << c.does << ": the previous program must not run";
      EXPECT_TRUE(contents_of(scene.program) == installed) << c.does << ": the new program stays in place";
      EXPECT_FALSE(fs::exists(previous_program_path(scene.program))) << c.does;
    }
  }
}

// The deadline is kept on disk: killing the program that watches the trial
// does not end it. The program on trial keeps its own deadline; one that
// cannot (stopped outright) is ended by whichever copy starts next.
TEST(Relaunch, TheDeadlineHoldsWhenTheWatchingProgramIsKilled) {
  const TrialLimits limits{.start_deadline = 2s, .end_grace = 300ms};
  for (const std::string does : {"hang", "freeze"}) {
    TrialScene scene;
    setenv("TRIAL_PROGRAM_DOES", does.c_str(), 1);
    const pid_t watcher = fork();
    if (watcher == 0) {
      try {
        _exit(relaunch_program(scene.program, {scene.program.string(), "--minimized"}, scene.data_folder, limits));
      } catch (...) {
        _exit(99);
      }
    }
    const auto trial_runs = [&] {
      const auto record = ombrelin::shell::read_trial_record(scene.program);
      return record && ombrelin::shell::process_runs(record->pid, scene.program);
    };
    ASSERT_TRUE(eventually(trial_runs)) << does;
    const auto record = *ombrelin::shell::read_trial_record(scene.program);
    kill(watcher, SIGKILL);
    waitpid(watcher, nullptr, 0);
    if (does == "freeze") {
      // Well past every deadline of the trial, nobody ended it...
      ASSERT_TRUE(eventually([&] {
        return std::chrono::system_clock::now() > record.deadline + 3 * record.end_grace + 1s;
      }));
      EXPECT_TRUE(ombrelin::shell::process_runs(record.pid, scene.program));
      EXPECT_EQ(scene.old_runs(), "");
      // ...until the program is started again.
      const auto next = in_child([&] {
        setenv("TRIAL_PROGRAM_DOES", "exit-0", 1);
        exec_program(scene.program, {scene.program.string(), "--minimized"});
      });
      EXPECT_EQ(next.exit_code, 0) << next.out;
    }
    EXPECT_TRUE(eventually([&] { return !scene.old_runs().empty(); })) << does;
    EXPECT_EQ(scene.old_runs(), "old --minimized\n") << does;
    EXPECT_TRUE(eventually([&] { return !ombrelin::shell::process_runs(record.pid, scene.program); })) << does;
    EXPECT_EQ(contents_of(scene.program), scene.old_program) << does;
    EXPECT_FALSE(fs::exists(previous_program_path(scene.program))) << does;
    EXPECT_EQ(scene.previous_program_opens_the_data(), "") << does;
  }
}

// Installed, then the program quit rather than restart: the new program's
// first start is its trial, watched by nobody but itself.
TEST(Relaunch, AnUpdateStartedWithoutTheProgramThatInstalledItIsTriedByItself) {
  TrialScene scene;
  scene.gym_writes("after the install");
  const auto result = in_child([&] {
    setenv("TRIAL_PROGRAM_DOES", "migrate-hang", 1);
    setenv("TRIAL_DEADLINE_MS", "2000", 1);
    setenv("TRIAL_GRACE_MS", "300", 1);
    exec_program(scene.program, {scene.program.string(), "--minimized"});
  });
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_EQ(scene.old_runs(), "old --minimized\n");
  EXPECT_EQ(contents_of(scene.program), scene.old_program);
  EXPECT_FALSE(fs::exists(previous_program_path(scene.program)));
  EXPECT_EQ(scene.previous_program_opens_the_data(), "");
  EXPECT_TRUE(scene.gym_has("after the install"));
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
