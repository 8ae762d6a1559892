#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>
#include <sstream>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "app/data_dir.hpp"
#include "app/data_folder_lock.hpp"
#include "app/database_copy_back.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "db/database.hpp"
#include "relaunch.hpp"
#include "support/hang_guard.hpp"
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

// Whether the process is stopped by a signal, as a frozen program is.
bool stopped(pid_t pid) {
  const std::string stat = contents_of("/proc/" + std::to_string(pid) + "/stat");
  const auto end_of_name = stat.rfind(')');
  return end_of_name != std::string::npos && stat.size() > end_of_name + 2 && stat[end_of_name + 2] == 'T';
}

// Waits for `condition`; the limit only guards against a hang, far above
// what a loaded machine takes.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = testing_support::kHangGuard) {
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
  for (const std::string does : {"hang", "freeze"}) {
    // The frozen program must freeze before its deadline, however slowly it
    // starts: its deadline lies far off until it has frozen.
    const TrialLimits limits{.start_deadline = does == "freeze" ? std::chrono::milliseconds(testing_support::kHangGuard)
                                                                : std::chrono::milliseconds(2s),
                             .end_grace = 300ms};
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
    auto record = *ombrelin::shell::read_trial_record(scene.program);
    kill(watcher, SIGKILL);
    waitpid(watcher, nullptr, 0);
    if (does == "freeze") {
      // Frozen, its deadline is brought to now, as the clock reaching it.
      ASSERT_TRUE(eventually([&] { return stopped(record.pid); }));
      record.deadline = std::chrono::system_clock::now();
      ombrelin::shell::write_trial_record(scene.program, record);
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

// The program on trial counts its deadline by the time that passes: a wall
// clock set back a day while it hangs does not keep it running.
TEST(Relaunch, AHungProgramWatchingItsOwnTrialKeepsItsDeadlineWhenTheClockIsSetBack) {
  TrialScene scene;
  const fs::path shift = scene.dir / "clock-set-back";
  std::ofstream(shift) << 0;
  const pid_t child = fork();
  if (child == 0) {
    setenv("LD_PRELOAD", WALL_CLOCK_SHIFT_PATH, 1);
    setenv("WALL_CLOCK_SHIFT_FILE", shift.c_str(), 1);
    setenv("TRIAL_PROGRAM_DOES", "hang", 1);
    setenv("TRIAL_DEADLINE_MS", "2000", 1);
    setenv("TRIAL_GRACE_MS", "300", 1);
    try {
      exec_program(scene.program, {scene.program.string(), "--minimized"});
    } catch (...) {
    }
    _exit(98);
  }
  // Its own watch has begun once it noted itself as the process on trial.
  // On a busy machine its start may take past its deadline: then it put the
  // previous program back before the clock moved, which is right too.
  const bool watching = eventually([&] {
    const auto record = ombrelin::shell::read_trial_record(scene.program);
    return (record && record->pid != 0 && record->pid == scene.new_pid()) || !scene.old_runs().empty();
  });
  std::ofstream(shift) << 24 * 3600;
  // A day is far past this guard: with its deadline on the wall clock the
  // hung program would still run.
  const bool put_back = eventually([&] { return !scene.old_runs().empty(); });
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(watching);
  EXPECT_TRUE(put_back);
  EXPECT_EQ(scene.old_runs(), "old --minimized\n");
  EXPECT_EQ(contents_of(scene.program), scene.old_program);
  EXPECT_FALSE(fs::exists(previous_program_path(scene.program)));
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

namespace {

using ombrelin::shell::TrialRecord;

// A trial that ran out a second ago, with the copy of the data taken as it
// began (when the folder was free and held a database).
TrialRecord overdue_trial(const fs::path& program, const fs::path& data_folder) {
  auto record = ombrelin::shell::begin_trial(program, data_folder, {.start_deadline = 0s, .end_grace = 300ms}, false);
  record.deadline -= 1s;
  ombrelin::shell::write_trial_record(program, record);
  return record;
}

// Runs the installed stand-in as a start of the program would, with its
// standard error in `err`.
ChildResult start_program(const TrialScene& scene, const char* does, const fs::path& err = "/dev/null") {
  return in_child([&] {
    setenv("TRIAL_PROGRAM_DOES", does, 1);
    const int file = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, 2);
    exec_program(scene.program, {scene.program.string(), "--minimized"});
  });
}

}  // namespace

namespace {

// Starts the installed stand-in as the gym starts the program, in a child
// of this test that it reaps; `environment` is set in that child alone.
pid_t spawn_program(const TrialScene& scene, const std::vector<std::pair<const char*, std::string>>& environment) {
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [name, value] : environment) setenv(name, value.c_str(), 1);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 2);
    try {
      exec_program(scene.program, {scene.program.string(), "--minimized"});
    } catch (...) {
    }
    _exit(99);
  }
  return pid;
}

int exit_code_of(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The new program on trial with nobody watching it but itself, started as
// the gym's first start after the install: it migrated the data and hangs.
// Answers once its deadline has passed; its own watch ends it twice the
// grace later.
pid_t hung_overdue_trial(const TrialScene& scene, const char* does, const std::string& grace_ms) {
  const pid_t on_trial = spawn_program(scene, {{"TRIAL_PROGRAM_DOES", does},
                                               {"TRIAL_DEADLINE_MS", "1500"},
                                               {"TRIAL_GRACE_MS", grace_ms},
                                               {"TRIAL_TAKES_MS", "700"}});
  const bool overdue = eventually([&] {
    const auto record = ombrelin::shell::read_trial_record(scene.program);
    return fs::exists(scene.program.string() + ".migrated") && record && record->pid == on_trial &&
           std::chrono::system_clock::now() > record->deadline;
  });
  EXPECT_TRUE(overdue) << does;
  return on_trial;
}

// The gym's data after a trial that was put back: as the previous program
// left it, with nothing of the trial's beside it and the gym told.
void expect_data_of_before(const TrialScene& scene, const std::string& label) {
  const std::string refusal = scene.previous_program_opens_the_data();
  EXPECT_EQ(refusal, "") << label;
  if (refusal.empty()) {
    EXPECT_TRUE(scene.gym_has("after the install")) << label;
  }
  EXPECT_FALSE(fs::exists(ombrelin::shell::database_before_update(scene.data_folder))) << label;
  EXPECT_TRUE(fs::exists(ombrelin::update_did_not_start_notice(scene.data_folder))) << label;
  EXPECT_EQ(contents_of(scene.program), scene.old_program) << label;
}

}  // namespace

// A later start ends an overdue trial whose program migrated the data and
// hung. That program lets go of the data folder a while after it stops
// showing as running: the data of before goes back once it has, with one
// start or two at once.
TEST(UpdateTrial, ALaterStartPutsTheDataBackOnceTheHungProgramHasLetGoOfIt) {
  for (const int starts : {1, 2}) {
    const std::string label = std::to_string(starts) + " start(s)";
    TrialScene scene;
    scene.gym_writes("after the install");
    // Its own watch stays out of the way: only the later starts end it.
    const pid_t on_trial = hung_overdue_trial(scene, "migrate-hang-held", "30000");
    std::vector<pid_t> later;
    for (int i = 0; i < starts; ++i) later.push_back(spawn_program(scene, {{"TRIAL_PROGRAM_DOES", "confirm"}}));
    for (const pid_t start : later) EXPECT_EQ(exit_code_of(start), 0) << label;
    exit_code_of(on_trial);
    std::string each_ran_the_previous_program;
    for (int i = 0; i < starts; ++i) each_ran_the_previous_program += "old --minimized\n";
    EXPECT_EQ(scene.old_runs(), each_ran_the_previous_program) << label;
    EXPECT_FALSE(fs::exists(scene.program.string() + ".ran")) << label << ": the new program ran";
    expect_data_of_before(scene, label);
  }
}

// One program file, two gyms' data folders. A start on the other folder
// never ends a trial whose data it cannot put back: it runs the program of
// before meanwhile, and the gym on trial gets its data back from its own
// watch, or from its next start when its program no longer runs.
TEST(UpdateTrial, AStartOnAnotherDataFolderLeavesATrialItCannotPutBackToItsOwnGym) {
  for (const bool still_runs : {true, false}) {
    const std::string label = still_runs ? "the program on trial hangs" : "the program on trial was killed";
    TrialScene scene;
    scene.gym_writes("after the install");
    const pid_t on_trial = hung_overdue_trial(scene, "migrate-hang", "1500");
    if (!still_runs) {
      kill(on_trial, SIGKILL);
      exit_code_of(on_trial);
    }
    const pid_t other_gym = spawn_program(
        scene, {{"TRIAL_PROGRAM_DOES", "confirm"}, {"XDG_DATA_HOME", (scene.dir / "other-data").string()}});
    EXPECT_EQ(exit_code_of(other_gym), 0) << label;
    EXPECT_EQ(scene.old_runs(), "old --minimized\n") << label << ": the other gym runs the previous program";
    if (!still_runs) {
      EXPECT_EQ(exit_code_of(spawn_program(scene, {{"TRIAL_PROGRAM_DOES", "confirm"}})), 0) << label;
    }
    EXPECT_TRUE(eventually([&] { return scene.old_runs() == "old --minimized\nold --minimized\n"; }, 30s)) << label;
    if (still_runs) {
      kill(on_trial, SIGKILL);
      exit_code_of(on_trial);
    }
    expect_data_of_before(scene, label);
  }
}

// A copy of before an update still beside the database when no trial is
// open (its trial ended without putting it back): a start puts it back
// before the data opens when this program cannot open the data, and
// otherwise lets it go.
TEST(UpdateTrial, ACopyLeftBesideTheDatabaseGoesBackOnlyWhenTheProgramCannotOpenTheData) {
  for (const bool newer : {true, false}) {
    const std::string label = newer ? "data of a newer version" : "data of this version";
    TrialScene scene;
    scene.gym_writes("after the install");
    const fs::path copy = ombrelin::shell::database_before_update(scene.data_folder);
    ombrelin::copy_database_aside(scene.data_folder, copy);
    scene.gym_writes("after the copy");
    if (newer) {
      auto conn = ombrelin::db::open_database(scene.database());
      conn->exec("PRAGMA user_version = " + std::to_string(ombrelin::db::kSchemaVersion + 1));
    }
    // The new program stays: no trial is open.
    fs::remove(previous_program_path(scene.program));
    const auto result = start_program(scene, "exit-0");
    EXPECT_EQ(result.exit_code, 0) << label << ": " << result.out;
    EXPECT_FALSE(fs::exists(copy)) << label;
    EXPECT_EQ(scene.previous_program_opens_the_data(), "") << label;
    EXPECT_TRUE(scene.gym_has("after the install")) << label;
    EXPECT_EQ(scene.gym_has("after the copy"), !newer) << label;
    EXPECT_EQ(fs::exists(ombrelin::update_did_not_start_notice(scene.data_folder)), newer) << label;
  }
}

TEST(UpdateTrial, TheTrialRecordIsReadableByItsOwnerOnly) {
  TrialScene scene;
  ombrelin::shell::begin_trial(scene.program, scene.data_folder, {}, false);
  const auto perms = fs::status(ombrelin::shell::trial_record_path(scene.program)).permissions();
  EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST(UpdateTrial, ATrialBegunWhileAnotherProgramHoldsTheDataKeepsNoOlderCopy) {
  TrialScene scene;
  const fs::path copy = ombrelin::shell::database_before_update(scene.data_folder);
  // Left by an earlier trial: it is not the data of before this one.
  ombrelin::copy_database_aside(scene.data_folder, copy);
  const auto running = ombrelin::DataFolderLock::take(scene.data_folder, ombrelin::kDesktopHolder);
  const auto record = ombrelin::shell::begin_trial(scene.program, scene.data_folder, {}, false);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(record.data_copy);
}

// Only a program that ends well hands over to the copy holding the data; one
// that crashed did not start and is put back, the data left to that copy.
TEST(UpdateTrial, ANewProgramThatCrashesWhileAnotherCopyHoldsTheDataIsPutBack) {
  TrialScene scene;
  scene.gym_writes("after the install");
  const auto running = ombrelin::DataFolderLock::take(scene.data_folder, ombrelin::kDesktopHolder);
  const fs::path err = scene.dir / "err";
  const auto result = in_child([&] {
    setenv("TRIAL_PROGRAM_DOES", "crash", 1);
    const int file = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, 2);
    _exit(relaunch_program(scene.program, {scene.program.string(), "--minimized"}, scene.data_folder,
                           {.start_deadline = 120s, .end_grace = 300ms}));
  });
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_EQ(scene.old_runs(), "old --minimized\n");
  EXPECT_EQ(contents_of(scene.program), scene.old_program);
  EXPECT_TRUE(scene.gym_has("after the install"));
  EXPECT_EQ(contents_of(err), "The update did not start: the previous version was put back.\n");
  EXPECT_FALSE(fs::exists(ombrelin::update_did_not_start_notice(scene.data_folder)));
}

// Two starts at once during an overdue trial: the one that finds the other
// putting the previous program back waits for it, then runs the previous
// program rather than carry on as the new one over the data of before.
TEST(UpdateTrial, AStartThatFindsTheTrialBeingPutBackWaitsAndRunsThePreviousProgram) {
  TrialScene scene;
  overdue_trial(scene.program, scene.data_folder);
  // This test is the start that won the trial's lock.
  const int trial = open(previous_program_path(scene.program).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(trial, LOCK_EX), 0);
  const pid_t other = fork();
  if (other == 0) {
    setenv("TRIAL_PROGRAM_DOES", "confirm", 1);
    try {
      exec_program(scene.program, {scene.program.string(), "--minimized"});
    } catch (...) {
      _exit(99);
    }
  }
  const auto waits_for_the_trial = [&] {
    std::istringstream locks(contents_of("/proc/locks"));
    for (std::string line; std::getline(locks, line);) {
      if (line.find("-> FLOCK") != std::string::npos && line.find(" " + std::to_string(other) + " ") != std::string::npos)
        return true;
    }
    return false;
  };
  const bool waited = eventually(waits_for_the_trial);
  // Put back as the winning start does, then let go.
  ombrelin::put_database_copy_back(scene.data_folder, ombrelin::shell::database_before_update(scene.data_folder));
  ASSERT_EQ(rename(previous_program_path(scene.program).c_str(), scene.program.c_str()), 0);
  fs::remove(ombrelin::shell::trial_record_path(scene.program));
  close(trial);
  int status = 0;
  waitpid(other, &status, 0);
  EXPECT_TRUE(waited);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(scene.old_runs(), "old --minimized\n");
  EXPECT_FALSE(fs::exists(scene.program.string() + ".ran")) << "the new program ran on the data of before";
  EXPECT_EQ(scene.previous_program_opens_the_data(), "");
}

// A start that waits for an ended program to let go of the data stops
// waiting once the trial is over (confirmed meanwhile), however long its
// patience, and runs the program that stays.
TEST(UpdateTrial, AStartWaitingForTheDataStopsOnceTheTrialIsOver) {
  TrialScene scene;
  overdue_trial(scene.program, scene.data_folder);
  // The program that has not let go of the data yet.
  const auto held = ombrelin::DataFolderLock::take(scene.data_folder, ombrelin::kDesktopHolder);
  // The start tries the data folder's lock while it waits.
  const int opens = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(inotify_add_watch(opens, ombrelin::DataFolderLock::lock_file(scene.data_folder).c_str(), IN_OPEN), 0);
  const pid_t start = fork();
  if (start == 0) {
    setenv("TRIAL_PROGRAM_DOES", "exit-0", 1);
    try {
      ombrelin::shell::end_overdue_trial(scene.program, scene.data_folder, {scene.program.string(), "--minimized"},
                                          {.let_go_patience = 24h});
    } catch (...) {
      _exit(99);
    }
    _exit(98);
  }
  pollfd waiting{opens, POLLIN, 0};
  const bool waits = poll(&waiting, 1, 60'000) == 1;
  close(opens);
  ombrelin::shell::confirm_program_started(scene.program);
  int status = 0;
  const bool ended = eventually([&] { return waitpid(start, &status, WNOHANG) == start; });
  if (!ended) {
    kill(start, SIGKILL);
    waitpid(start, nullptr, 0);
  }
  EXPECT_TRUE(waits);
  ASSERT_TRUE(ended) << "the start waited on for a trial that was over";
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
  EXPECT_EQ(contents_of(scene.program), contents_of(TRIAL_PROGRAM_PATH));
  EXPECT_EQ(scene.old_runs(), "");
}

// A roll-back puts the copy back only over the database it was taken from,
// in the data folder of the program that rolls back; the program goes back
// either way.
TEST(UpdateTrial, ARollBackPutsACopyBackOnlyOverTheDatabaseItWasTakenFrom) {
  struct Case {
    const char* name;
    // Readies the trial; answers the database that must keep `kept`.
    std::function<fs::path(TrialScene&)> ready;
  };
  const auto write_to = [](const fs::path& database, const std::string& key) {
    auto conn = ombrelin::db::open_database(database);
    ombrelin::db::run_migrations(*conn);
    ombrelin::db::execute(*conn, "INSERT INTO app_meta(key, value) VALUES (?1, 'kept')", key);
  };
  const auto has = [](const fs::path& database, const std::string& key) {
    auto conn = ombrelin::db::open_database(database);
    return ombrelin::db::scalar_integer(*conn, "SELECT count(*) FROM app_meta WHERE key = ?1", key) == 1;
  };
  const Case cases[] = {
      {"the trial names another gym's data folder",
       [&](TrialScene& scene) {
         const fs::path other = scene.dir / "other-gym";
         fs::create_directories(other);
         const fs::path database = ombrelin::database_file(other);
         write_to(database, "before");
         overdue_trial(scene.program, other);
         write_to(database, "kept");
         return database;
       }},
      {"the copy beside it is not the one the trial took",
       [&](TrialScene& scene) {
         const fs::path earlier = scene.dir / "earlier.db";
         ombrelin::copy_database_aside(scene.data_folder, earlier);
         overdue_trial(scene.program, scene.data_folder);
         scene.gym_writes("kept");
         fs::rename(earlier, ombrelin::shell::database_before_update(scene.data_folder));
         return scene.database();
       }},
      {"the database was replaced since the copy",
       [&](TrialScene& scene) {
         overdue_trial(scene.program, scene.data_folder);
         const fs::path replacement = scene.dir / "replacement.db";
         write_to(replacement, "kept");
         fs::rename(replacement, scene.database());
         return scene.database();
       }},
  };
  for (const auto& c : cases) {
    TrialScene scene;
    const fs::path database = c.ready(scene);
    const auto result = start_program(scene, "confirm");
    EXPECT_EQ(result.exit_code, 0) << c.name << ": " << result.out;
    EXPECT_EQ(scene.old_runs(), "old --minimized\n") << c.name;
    EXPECT_TRUE(has(database, "kept")) << c.name;
    EXPECT_FALSE(fs::exists(ombrelin::update_did_not_start_notice(database.parent_path()))) << c.name;
  }
}

// The trial's deadline on disk came from a clock a year ahead: it keeps a
// hung program alive no longer than a trial begun now would, also when the
// program hangs before its own watch starts and only a start caps it.
TEST(UpdateTrial, ADeadlineFarAheadIsCappedToTheStartDeadlineAndGrace) {
  for (const std::string does : {"hang", "freeze", "freeze-before-watch"}) {
    TrialScene scene;
    ombrelin::shell::begin_trial(scene.program, scene.data_folder, {.start_deadline = 24h * 365, .end_grace = 300ms},
                                 false);
    setenv("TRIAL_DEADLINE_MS", "2000", 1);
    setenv("TRIAL_GRACE_MS", "300", 1);
    const pid_t on_trial = fork();
    if (on_trial == 0) {
      setenv("TRIAL_PROGRAM_DOES", does.c_str(), 1);
      try {
        exec_program(scene.program, {scene.program.string(), "--minimized"});
      } catch (...) {
        _exit(99);
      }
    }
    if (does == "freeze-before-watch") {
      // Only its start, before it claimed the data, capped the deadline on
      // disk; the program that started it notes it, as the restart does.
      ASSERT_TRUE(eventually([&] { return stopped(on_trial); }, 30s));
      ombrelin::shell::note_process_on_trial(scene.program, on_trial);
    }
    if (does != "hang") {
      // Not even its own watch runs: the next start ends it once the
      // capped deadline has passed.
      const bool overdue = eventually(
          [&] {
            const auto record = ombrelin::shell::read_trial_record(scene.program);
            return record && record->pid == on_trial && std::chrono::system_clock::now() > record->deadline + 1s;
          },
          30s);
      EXPECT_TRUE(overdue) << does << ": the deadline noted on disk is capped";
      if (overdue) {
        const auto next = start_program(scene, "exit-0");
        EXPECT_EQ(next.exit_code, 0) << next.out;
      }
    }
    const bool put_back = eventually([&] { return !scene.old_runs().empty(); }, 30s);
    kill(on_trial, SIGKILL);
    waitpid(on_trial, nullptr, 0);
    unsetenv("TRIAL_DEADLINE_MS");
    unsetenv("TRIAL_GRACE_MS");
    EXPECT_TRUE(put_back) << does;
    EXPECT_EQ(scene.old_runs(), "old --minimized\n") << does;
    EXPECT_EQ(contents_of(scene.program), scene.old_program) << does;
    EXPECT_EQ(scene.previous_program_opens_the_data(), "") << does;
  }
}

// Putting the data of before back loses what was entered since: the start
// says so on standard error and leaves the time of that data for the
// previous program to show, once.
TEST(UpdateTrial, PuttingTheDataOfBeforeBackIsToldOnStandardErrorAndToTheNextRun) {
  TrialScene scene;
  const auto record = overdue_trial(scene.program, scene.data_folder);
  ASSERT_TRUE(record.data_copy);
  scene.gym_writes("entered during the trial");
  const fs::path err = scene.dir / "err";
  const auto result = start_program(scene, "confirm", err);
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_EQ(scene.old_runs(), "old --minimized\n");
  EXPECT_FALSE(scene.gym_has("entered during the trial"));

  const auto data_of = std::chrono::floor<std::chrono::seconds>(record.data_copy->taken_at);
  std::string local = ombrelin::format_wall_time(ombrelin::local_wall_time(data_of));
  local[10] = ' ';
  EXPECT_EQ(contents_of(err), "The update did not start: the previous version was put back with the data of " + local +
                                  "; anything entered after that is gone.\n");
  EXPECT_EQ(ombrelin::take_update_did_not_start_notice(scene.data_folder), ombrelin::utc_timestamp(data_of));
  EXPECT_EQ(ombrelin::take_update_did_not_start_notice(scene.data_folder), std::nullopt) << "told once";
}
