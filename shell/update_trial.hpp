#pragma once
// An installed update is on trial until the new program has started once
// ("<program>.previous" holds the program it replaced). What the trial needs
// to outlive any one process is kept on disk beside the program, in
// "<program>.trial": its deadline, the process on trial, the data folder and
// which database was copied into which file. A copy of the database taken as
// the trial begins waits in the data folder, so the previous program is
// always put back with data it can open, even after the new one migrated it.
// Whoever finds the deadline passed (the program that handed over, the
// program on trial itself, or whichever copy starts next) puts the previous
// program and that copy back, and says so.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace ombrelin::shell {

struct TrialLimits {
  // A new program that has not confirmed its start by then is taken for
  // hung: it is ended and the previous one put back.
  std::chrono::milliseconds start_deadline{std::chrono::seconds(120)};
  // How long an ended program may take to go before it is killed.
  std::chrono::milliseconds end_grace{std::chrono::seconds(5)};
  // How long a start waits for an ended program to let go of the data
  // while the trial is still open.
  std::chrono::milliseconds let_go_patience{std::chrono::seconds(10)};
};

// Which file on which device: a copy goes back only over the very database
// it was taken from, and only that copy does.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> identity_of(const std::filesystem::path& file);

struct DataCopy {
  FileIdentity database;
  FileIdentity copy;
  std::chrono::system_clock::time_point taken_at;
};

struct TrialRecord {
  std::chrono::system_clock::time_point deadline;
  std::chrono::milliseconds end_grace{0};
  // The process on trial; 0 until one started.
  pid_t pid = 0;
  std::filesystem::path data_folder;
  // None while no copy was taken (another program held the data, or there
  // was no database yet).
  std::optional<DataCopy> data_copy;
};

std::filesystem::path trial_record_path(const std::filesystem::path& program);
// None when there is no record or it cannot be read.
std::optional<TrialRecord> read_trial_record(const std::filesystem::path& program);
// Written whole under a temporary name, then renamed into place.
void write_trial_record(const std::filesystem::path& program, const TrialRecord& record);
// The database as it was when the trial began.
std::filesystem::path database_before_update(const std::filesystem::path& data_folder);

// A deadline further ahead than a trial beginning `now` could have (a clock
// set back since, or a record written with a wrong one) would keep a hung
// program alive for as long: it is brought back to the start deadline and
// grace from `now`. True when it was.
bool cap_trial_deadline(TrialRecord& record, TrialLimits limits, std::chrono::system_clock::time_point now);

// Begins the trial of the installed `program`: copies the database of
// `data_folder` when no other program holds the folder (`lock_held`: this
// process holds it already) and notes the deadline. Throws AppError when the
// copy cannot be made: a trial without a way back is not begun.
TrialRecord begin_trial(const std::filesystem::path& program, const std::filesystem::path& data_folder,
                        TrialLimits limits, bool lock_held);

enum class RollBack {
  done,        // the previous program (and the data of before) are back
  trial_over,  // the new program confirmed first, or another put it back
  failed,      // the previous program could not be moved into place
};

// Puts back the previous program and, when the trial's data folder is
// `data_folder` (the one this program uses), that folder is free or held by
// this process (`lock_held`), and its database is still the one copied as
// the trial began, that copy. Reports on standard error what it put back.
// The process on trial must have ended, unless it is this one.
RollBack roll_back_trial(const std::filesystem::path& program, const std::filesystem::path& data_folder,
                         bool lock_held);

// Notes `pid` as the process on trial, keeping what else the record holds;
// skipped while another holds the trial.
void note_process_on_trial(const std::filesystem::path& program, pid_t pid);

// The new program started: the previous one and the copy of the data are
// no longer needed.
void confirm_program_started(const std::filesystem::path& program);

// True while `pid` runs `program` (a zombie does not).
bool process_runs(pid_t pid, const std::filesystem::path& program);

// Asks `pid` to end, kills it once the grace is over, and waits until it no
// longer runs `program`.
void end_process(pid_t pid, const std::filesystem::path& program, std::chrono::milliseconds grace);

// Run by every start before it claims the data in `data_folder`: a trial past
// its deadline is ended, the previous program and the data of before are
// put back, and this process becomes the previous program. A start that
// finds another ending the trial waits for it; whenever the program on disk
// is then no longer the one this process runs, this process becomes it.
// Returns when there is no such trial.
void end_overdue_trial(const std::filesystem::path& program, const std::filesystem::path& data_folder,
                       const std::vector<std::string>& arguments, TrialLimits limits = {});

// The program on trial watching its own deadline, for when the program that
// started it is gone or never was (an update installed, then a quit). Taken
// once this process holds the data folder and before it opens the database.
class TrialWatch {
 public:
  // Not on trial: tidies what an earlier trial left and watches nothing.
  // On trial: begins the trial when nobody did, notes this process as the
  // one on trial and, should it not confirm in time, puts the previous
  // program back and becomes it.
  TrialWatch(std::filesystem::path program, std::filesystem::path data_folder, std::vector<std::string> arguments,
             TrialLimits limits = {});
  ~TrialWatch();
  TrialWatch(const TrialWatch&) = delete;
  TrialWatch& operator=(const TrialWatch&) = delete;

  // The program is set up and running: the trial is over.
  void confirm();

 private:
  void watch(std::stop_token stop, std::chrono::steady_clock::time_point give_up);

  std::filesystem::path program_;
  std::filesystem::path data_folder_;
  std::vector<std::string> arguments_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  // Last: it stops before the rest goes.
  std::jthread thread_;
};

}  // namespace ombrelin::shell
