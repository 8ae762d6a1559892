#include "update_trial.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/data_folder_lock.hpp"
#include "app/database_copy_back.hpp"
#include "core/error.hpp"
#include "exec_program.hpp"
#include "updater/self_install.hpp"

namespace fs = std::filesystem;
using namespace std::chrono;

namespace ombrelin::shell {
namespace {

constexpr auto kEndPoll = milliseconds(20);
// A killed process is gone at once unless the kernel holds it in a system
// call; waiting longer than this would only keep the gym waiting too.
constexpr auto kKilledPatience = seconds(10);

void report(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

// Held while a trial is being ended either way, so that confirming and
// putting back never interleave. It locks the previous program's file: the
// trial is open exactly as long as that file stands under its name.
class TrialLock {
 public:
  explicit TrialLock(const fs::path& program) : previous_(previous_program_path(program)) {
    fd_ = ::open(previous_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
  ~TrialLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  TrialLock(const TrialLock&) = delete;
  TrialLock& operator=(const TrialLock&) = delete;

  // Nobody confirmed or put the previous program back while we waited.
  bool trial_open() const {
    struct stat held {}, named {};
    return fd_ >= 0 && ::fstat(fd_, &held) == 0 && ::lstat(previous_.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
  }

 private:
  fs::path previous_;
  int fd_ = -1;
};

// The data folder's lock when no other program holds it.
std::optional<DataFolderLock> free_data_folder(const fs::path& data_folder) {
  try {
    return DataFolderLock::try_take(data_folder, kDesktopHolder);
  } catch (...) {
    return std::nullopt;
  }
}

void copy_database(const fs::path& data_folder) { copy_database_aside(data_folder, database_before_update(data_folder)); }

void put_database_back(const fs::path& data_folder) {
  try {
    put_database_copy_back(data_folder, database_before_update(data_folder));
  } catch (const AppError& error) {
    report("The database of before the update could not be put back: " + error.display());
  }
}

}  // namespace

fs::path trial_record_path(const fs::path& program) { return program.string() + ".trial"; }

fs::path database_before_update(const fs::path& data_folder) {
  return database_file(data_folder).string() + ".before-update";
}

std::optional<TrialRecord> read_trial_record(const fs::path& program) {
  std::ifstream in(trial_record_path(program), std::ios::binary);
  if (!in) return std::nullopt;
  try {
    const nlohmann::json json = nlohmann::json::parse(in);
    TrialRecord record;
    record.deadline = system_clock::time_point(milliseconds(json.at("deadline").get<int64_t>()));
    record.end_grace = milliseconds(json.at("endGrace").get<int64_t>());
    record.pid = json.at("pid").get<pid_t>();
    record.data_folder = json.at("dataFolder").get<std::string>();
    return record;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void write_trial_record(const fs::path& program, const TrialRecord& record) {
  const nlohmann::json json = {
      {"deadline", duration_cast<milliseconds>(record.deadline.time_since_epoch()).count()},
      {"endGrace", record.end_grace.count()},
      {"pid", record.pid},
      {"dataFolder", record.data_folder.string()},
  };
  // The program on trial and the one watching it both write the record.
  write_file_atomically(trial_record_path(program), json.dump() + "\n");
}

TrialRecord begin_trial(const fs::path& program, const fs::path& data_folder, TrialLimits limits, bool lock_held) {
  std::optional<DataFolderLock> lock;
  if (!lock_held) lock = free_data_folder(data_folder);
  try {
    if (lock_held || lock) {
      copy_database(data_folder);
    } else {
      // The program holding the data takes the copy once the trial reaches
      // it; an older one must not be taken for this trial's.
      fs::remove(database_before_update(data_folder));
    }
  } catch (...) {
    throw AppError::msg("The update cannot be tried: the database could not be copied first (" +
                        current_exception_as_app_error().display() + ").");
  }
  TrialRecord record{system_clock::now() + limits.start_deadline, limits.end_grace, 0, data_folder};
  write_trial_record(program, record);
  return record;
}

RollBack roll_back_trial(const fs::path& program, bool lock_held) {
  TrialLock trial(program);
  if (!trial.trial_open()) return RollBack::trial_over;
  const auto record = read_trial_record(program);
  if (record) {
    std::optional<DataFolderLock> lock;
    if (!lock_held) lock = free_data_folder(record->data_folder);
    if (lock_held || lock) put_database_back(record->data_folder);
  }
  if (::rename(previous_program_path(program).c_str(), program.c_str()) != 0) return RollBack::failed;
  sync_folder_of(program);
  ::unlink(trial_record_path(program).c_str());
  return RollBack::done;
}

void confirm_program_started(const fs::path& program) {
  TrialLock trial(program);
  if (!trial.trial_open()) return;
  const auto record = read_trial_record(program);
  // Not being able to remove it only means the next start tries again.
  if (::unlink(previous_program_path(program).c_str()) != 0) return;
  std::error_code ignored;
  if (record) fs::remove(database_before_update(record->data_folder), ignored);
  fs::remove(trial_record_path(program), ignored);
}

bool process_runs(pid_t pid, const fs::path& program) {
  if (pid <= 0) return false;
  std::error_code error;
  const fs::path running = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  return !error && running == fs::weakly_canonical(program, error);
}

void end_process(pid_t pid, const fs::path& program, milliseconds grace) {
  ::kill(pid, SIGTERM);
  const auto wait_until_gone = [&](steady_clock::time_point until) {
    while (process_runs(pid, program)) {
      if (steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(kEndPoll);
    }
    return true;
  };
  if (wait_until_gone(steady_clock::now() + grace)) return;
  ::kill(pid, SIGKILL);
  wait_until_gone(steady_clock::now() + kKilledPatience);
}

void end_overdue_trial(const fs::path& program, const std::vector<std::string>& arguments) {
  if (!program_on_trial(program)) return;
  const auto record = read_trial_record(program);
  if (!record || system_clock::now() < record->deadline) return;
  if (record->pid != ::getpid() && process_runs(record->pid, program)) {
    end_process(record->pid, program, record->end_grace);
  }
  // Put back: this process is the new program and becomes the previous one.
  if (roll_back_trial(program, false) == RollBack::done) exec_program(program, arguments);
}

TrialWatch::TrialWatch(fs::path program, fs::path data_folder, std::vector<std::string> arguments,
                       TrialLimits limits)
    : program_(std::move(program)), arguments_(std::move(arguments)) {
  if (!program_on_trial(program_)) {
    // What a trial that ended half-way left behind.
    std::error_code ignored;
    fs::remove(trial_record_path(program_), ignored);
    fs::remove(database_before_update(data_folder), ignored);
    return;
  }
  std::optional<TrialRecord> record = read_trial_record(program_);
  try {
    if (!record || record->data_folder != data_folder) {
      // Installed, then quit: nobody began the trial.
      record = begin_trial(program_, data_folder, limits, true);
    } else if (!fs::exists(database_before_update(data_folder))) {
      // The trial began while another program held the data.
      copy_database(data_folder);
    }
    record->pid = ::getpid();
    write_trial_record(program_, *record);
  } catch (...) {
    report(current_exception_as_app_error().display());
    if (roll_back_trial(program_, true) == RollBack::done) exec_program(program_, arguments_);
    return;
  }
  // Later than the watching program would end it, so that one goes first
  // while it lives.
  const auto give_up = record->deadline + 2 * record->end_grace;
  thread_ = std::jthread([this, give_up](std::stop_token stop) { watch(stop, give_up); });
}

TrialWatch::~TrialWatch() = default;

void TrialWatch::confirm() {
  confirm_program_started(program_);
  thread_.request_stop();
}

void TrialWatch::watch(std::stop_token stop, system_clock::time_point give_up) {
  {
    std::unique_lock lock(mutex_);
    wake_.wait_until(lock, stop, give_up, [] { return false; });
    if (stop.stop_requested()) return;
  }
  if (roll_back_trial(program_, true) != RollBack::done) return;
  try {
    exec_program(program_, arguments_);
  } catch (...) {
    report(current_exception_as_app_error().display());
    std::_Exit(1);
  }
}

}  // namespace ombrelin::shell
