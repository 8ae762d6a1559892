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
#include "core/clock.hpp"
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
  // Without `wait`, a lock held elsewhere counts as no trial to work on.
  explicit TrialLock(const fs::path& program, bool wait = true) : previous_(previous_program_path(program)) {
    fd_ = ::open(previous_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) return;
    while (::flock(fd_, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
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

// Nothing is known of a copy that could not be told apart afterwards.
std::optional<DataCopy> copy_database(const fs::path& data_folder) {
  const auto taken_at = system_clock::now();
  copy_database_aside(data_folder, database_before_update(data_folder));
  const auto database = identity_of(database_file(data_folder));
  const auto copy = identity_of(database_before_update(data_folder));
  if (!database || !copy) return std::nullopt;
  return DataCopy{*database, *copy, taken_at};
}

// The copy the record names still waits beside the database it was taken
// from: not a copy an earlier trial left, nor one of a database put there
// since.
bool copy_is_of_database(const TrialRecord& record, const fs::path& data_folder) {
  return record.data_copy && identity_of(database_file(data_folder)) == record.data_copy->database &&
         identity_of(database_before_update(data_folder)) == record.data_copy->copy;
}

bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

bool put_database_back(const fs::path& data_folder) {
  try {
    put_database_copy_back(data_folder, database_before_update(data_folder));
    return true;
  } catch (const AppError& error) {
    report("The database of before the update could not be put back: " + error.display());
    return false;
  }
}

// The data folder once the program that held it has let go: a killed
// program holds it until its last descriptor closes, which can be after it
// no longer shows as running. None when it is still held once the trial is
// over or the patience for a killed program has run out.
std::optional<DataFolderLock> data_folder_let_go(const fs::path& program, const fs::path& data_folder,
                                                 milliseconds patience) {
  const auto give_up = steady_clock::now() + patience;
  for (;;) {
    if (auto lock = free_data_folder(data_folder)) return lock;
    if (!program_on_trial(program) || steady_clock::now() >= give_up) return std::nullopt;
    std::this_thread::sleep_for(kEndPoll);
  }
}

// The data of a folder is no newer than the copy beside it, so the program
// of before the update opens it as it stands. The caller holds the folder.
bool data_as_before(const fs::path& data_folder) {
  const fs::path copy = database_before_update(data_folder);
  std::error_code error;
  if (!fs::exists(copy, error) && !error) return true;
  const auto now = stored_schema_version(database_file(data_folder));
  const auto before = stored_schema_version(copy);
  return now && before && *now <= *before;
}

std::string local_time_text(system_clock::time_point at) {
  std::string text = format_wall_time(local_wall_time(at));
  if (const auto t = text.find('T'); t != std::string::npos) text[t] = ' ';
  return text;
}

// Said on standard error at once, and left for the program that runs next:
// whatever was entered since the copy is gone, and the gym must know.
void announce_roll_back(const fs::path& data_folder, std::optional<system_clock::time_point> data_of) {
  if (!data_of) {
    report("The update did not start: the previous version was put back.");
    return;
  }
  report("The update did not start: the previous version was put back with the data of " + local_time_text(*data_of) +
         "; anything entered after that is gone.");
  try {
    write_file_atomically(update_did_not_start_notice(data_folder), utc_timestamp(*data_of) + "\n");
  } catch (const AppError& error) {
    report(error.display());
  }
}

nlohmann::json identity_json(const FileIdentity& identity) {
  return nlohmann::json::array({static_cast<uint64_t>(identity.device), static_cast<uint64_t>(identity.inode)});
}

FileIdentity identity_from(const nlohmann::json& json) {
  return {static_cast<dev_t>(json.at(0).get<uint64_t>()), static_cast<ino_t>(json.at(1).get<uint64_t>())};
}

// The program on disk is the one this process runs (or that cannot be told).
bool runs_program_on_disk(const fs::path& program) {
  const auto running = identity_of("/proc/self/exe");
  const auto installed = identity_of(program);
  return !running || !installed || *running == *installed;
}

// A copy of before an update still beside the database: its trial ended
// without putting it back (the folder was held, or the trial was another
// folder's). It goes back when this program cannot open what the trial
// left; otherwise the data is this program's and the copy is not needed.
void settle_copy_left_beside(const fs::path& data_folder) {
  const fs::path copy = database_before_update(data_folder);
  std::error_code error;
  const auto taken = fs::last_write_time(copy, error);
  if (error) return;
  const fs::path database = database_file(data_folder);
  const auto version = stored_schema_version(database);
  if (!version && fs::exists(database, error)) return;  // not ours to judge: kept
  if (!version || *version > program_schema_version()) {
    if (put_database_back(data_folder)) {
      announce_roll_back(data_folder, time_point_cast<system_clock::duration>(file_clock::to_sys(taken)));
    }
    return;
  }
  fs::remove(copy, error);
}

}  // namespace

fs::path trial_record_path(const fs::path& program) { return program.string() + ".trial"; }

fs::path database_before_update(const fs::path& data_folder) {
  return database_file(data_folder).string() + ".before-update";
}

std::optional<FileIdentity> identity_of(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

bool cap_trial_deadline(TrialRecord& record, TrialLimits limits, system_clock::time_point now) {
  const auto latest = now + limits.start_deadline + limits.end_grace;
  if (record.deadline <= latest) return false;
  record.deadline = time_point_cast<system_clock::duration>(latest);
  return true;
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
    // Records of before copies were told apart have none.
    if (const auto copy = json.find("dataCopy"); copy != json.end() && !copy->is_null()) {
      record.data_copy = DataCopy{identity_from(copy->at("database")), identity_from(copy->at("copy")),
                                  system_clock::time_point(milliseconds(copy->at("takenAt").get<int64_t>()))};
    }
    return record;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void write_trial_record(const fs::path& program, const TrialRecord& record) {
  nlohmann::json json = {
      {"deadline", duration_cast<milliseconds>(record.deadline.time_since_epoch()).count()},
      {"endGrace", record.end_grace.count()},
      {"pid", record.pid},
      {"dataFolder", record.data_folder.string()},
  };
  if (record.data_copy) {
    json["dataCopy"] = {
        {"database", identity_json(record.data_copy->database)},
        {"copy", identity_json(record.data_copy->copy)},
        {"takenAt", duration_cast<milliseconds>(record.data_copy->taken_at.time_since_epoch()).count()},
    };
  }
  // The program on trial and the one watching it both write the record.
  write_file_atomically(trial_record_path(program), json.dump() + "\n");
}

TrialRecord begin_trial(const fs::path& program, const fs::path& data_folder, TrialLimits limits, bool lock_held) {
  std::optional<DataFolderLock> lock;
  if (!lock_held) lock = free_data_folder(data_folder);
  std::optional<DataCopy> data_copy;
  try {
    if (lock_held || lock) {
      data_copy = copy_database(data_folder);
    } else {
      // The program holding the data takes the copy once the trial reaches
      // it; an older one must not be taken for this trial's.
      fs::remove(database_before_update(data_folder));
    }
  } catch (...) {
    throw AppError::msg("The update cannot be tried: the database could not be copied first (" +
                        current_exception_as_app_error().display() + ").");
  }
  TrialRecord record{system_clock::now() + limits.start_deadline, limits.end_grace, 0, data_folder, data_copy};
  write_trial_record(program, record);
  return record;
}

RollBack roll_back_trial(const fs::path& program, const fs::path& data_folder, bool lock_held) {
  TrialLock trial(program);
  if (!trial.trial_open()) return RollBack::trial_over;
  const auto record = read_trial_record(program);
  std::optional<system_clock::time_point> data_of;
  // Another folder's copy, even one this trial took, is another gym's
  // business: its own program puts it back.
  if (record && same_folder(record->data_folder, data_folder)) {
    std::optional<DataFolderLock> lock;
    if (!lock_held) lock = free_data_folder(data_folder);
    if ((lock_held || lock) && copy_is_of_database(*record, data_folder) && put_database_back(data_folder)) {
      data_of = record->data_copy->taken_at;
    }
  }
  if (::rename(previous_program_path(program).c_str(), program.c_str()) != 0) return RollBack::failed;
  sync_folder_of(program);
  ::unlink(trial_record_path(program).c_str());
  announce_roll_back(data_folder, data_of);
  return RollBack::done;
}

void note_process_on_trial(const fs::path& program, pid_t pid) {
  // Whoever holds the trial is the program on trial noting itself, or a
  // start ending the trial: neither is waited for.
  TrialLock trial(program, false);
  if (!trial.trial_open()) return;
  auto record = read_trial_record(program);
  if (!record) return;
  record->pid = pid;
  write_trial_record(program, *record);
}

void confirm_program_started(const fs::path& program) {
  TrialLock trial(program);
  if (!trial.trial_open()) return;
  const auto record = read_trial_record(program);
  // Not being able to remove it only means the next start tries again.
  if (::unlink(previous_program_path(program).c_str()) != 0) return;
  std::error_code ignored;
  // Only the copy this trial took; another's may still be needed.
  if (record && record->data_copy &&
      identity_of(database_before_update(record->data_folder)) == record->data_copy->copy) {
    fs::remove(database_before_update(record->data_folder), ignored);
  }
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

namespace {

// Noted on disk, so that every later start counts to the same deadline.
void cap_noted_deadline(const fs::path& program, TrialLimits limits) {
  TrialLock trial(program);
  if (!trial.trial_open()) return;
  auto record = read_trial_record(program);
  if (record && cap_trial_deadline(*record, limits, system_clock::now())) write_trial_record(program, *record);
}

// The trial of this start's own data folder: its program is ended, and the
// data of before goes back once that program has let go of the folder.
void end_trial_of_own_folder(const fs::path& program, const fs::path& data_folder, const TrialRecord& record,
                             milliseconds let_go_patience) {
  if (record.pid != ::getpid() && process_runs(record.pid, program)) end_process(record.pid, program, record.end_grace);
  const auto lock = data_folder_let_go(program, data_folder, let_go_patience);
  // Waits while another start puts the previous program back.
  roll_back_trial(program, data_folder, lock.has_value());
}

// Another gym's trial is ended only when nothing of it needs putting back:
// its program no longer runs and its data is no newer than before. Its own
// program puts the rest back (its watch, or its next start). True when the
// trial is over.
bool end_trial_of_another_folder(const fs::path& program, const fs::path& data_folder, const TrialRecord& record) {
  if (process_runs(record.pid, program)) return false;
  std::error_code error;
  std::optional<DataFolderLock> lock;
  if (fs::exists(record.data_folder, error) || error) {
    lock = free_data_folder(record.data_folder);
    if (!lock || !data_as_before(record.data_folder)) return false;
  }
  return roll_back_trial(program, data_folder, false) != RollBack::failed;
}

}  // namespace

void end_overdue_trial(const fs::path& program, const fs::path& data_folder, const std::vector<std::string>& arguments,
                       TrialLimits limits) {
  if (program_on_trial(program)) {
    cap_noted_deadline(program, limits);
    const auto record = read_trial_record(program);
    if (record && system_clock::now() >= record->deadline) {
      if (same_folder(record->data_folder, data_folder)) {
        end_trial_of_own_folder(program, data_folder, *record, limits.let_go_patience);
      } else if (!end_trial_of_another_folder(program, data_folder, *record)) {
        // Left open for its own gym: this one runs the program of before
        // meanwhile, rather than one still on trial.
        exec_program(previous_program_path(program), arguments);
      }
    }
  }
  // Put back, by this start or another: this process is the new program and
  // becomes the previous one, rather than run on the data of before.
  if (!runs_program_on_disk(program)) exec_program(program, arguments);
}

TrialWatch::TrialWatch(fs::path program, fs::path data_folder, std::vector<std::string> arguments,
                       TrialLimits limits)
    : program_(std::move(program)), data_folder_(std::move(data_folder)), arguments_(std::move(arguments)) {
  std::optional<TrialRecord> record;
  bool begun = false;
  // Both clocks read once, before the record names this process: the
  // deadline is capped against this reading and the watch's bound counted
  // from it, so a wall clock set back after that cannot stretch the bound.
  const auto wall_now = system_clock::now();
  const auto steady_now = steady_clock::now();
  {
    // The program watching this one notes it in the record too.
    TrialLock trial(program_);
    if (!trial.trial_open()) {
      // What a trial that ended half-way left behind.
      std::error_code ignored;
      fs::remove(trial_record_path(program_), ignored);
      settle_copy_left_beside(data_folder_);
      return;
    }
    record = read_trial_record(program_);
    try {
      if (!record || !same_folder(record->data_folder, data_folder_)) {
        // Installed, then quit: nobody began the trial.
        record = begin_trial(program_, data_folder_, limits, true);
      } else if (!copy_is_of_database(*record, data_folder_)) {
        // The trial began while another program held the data.
        record->data_copy = copy_database(data_folder_);
      }
      cap_trial_deadline(*record, limits, wall_now);
      record->pid = ::getpid();
      write_trial_record(program_, *record);
      begun = true;
    } catch (...) {
      report(current_exception_as_app_error().display());
    }
  }
  if (!begun) {
    if (roll_back_trial(program_, data_folder_, true) == RollBack::done) exec_program(program_, arguments_);
    return;
  }
  // Later than the watching program would end it, so that one goes first
  // while it lives. Counted on the steady clock: a wall clock set back must
  // not keep a hung program running.
  const auto give_up = steady_now + duration_cast<steady_clock::duration>(
                                        record->deadline + 2 * record->end_grace - wall_now);
  thread_ = std::jthread([this, give_up](std::stop_token stop) { watch(stop, give_up); });
}

TrialWatch::~TrialWatch() = default;

void TrialWatch::confirm() {
  confirm_program_started(program_);
  thread_.request_stop();
}

void TrialWatch::watch(std::stop_token stop, steady_clock::time_point give_up) {
  {
    std::unique_lock lock(mutex_);
    wake_.wait_until(lock, stop, give_up, [] { return false; });
    if (stop.stop_requested()) return;
  }
  if (roll_back_trial(program_, data_folder_, true) != RollBack::done) return;
  try {
    exec_program(program_, arguments_);
  } catch (...) {
    report(current_exception_as_app_error().display());
    std::_Exit(1);
  }
}

}  // namespace ombrelin::shell
