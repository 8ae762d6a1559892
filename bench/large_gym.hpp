#pragma once
// The large gym the benchmarks run on, built once a day from
// bench/large_gym.sql into a folder under the system's temporary folder and
// reused by every later run of that day; and private copies of it, since
// the runs write (an upload, an audit row, the time of the daily copy).

#include <filesystem>

namespace bench {

// The gym's database file, built first when today's is missing. Prints a
// line while it builds.
std::filesystem::path large_gym();

// A data folder holding a fresh copy of the gym as the program's database.
// The automatic copy is marked as made just now unless `copy_due`, so a
// start-up on the folder makes one only when asked. Removed with the
// object.
class GymCopy {
 public:
  explicit GymCopy(bool copy_due = false);
  ~GymCopy();
  GymCopy(const GymCopy&) = delete;
  GymCopy& operator=(const GymCopy&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path database() const;
  // Marks the daily copy as due again (for the next start-up).
  void make_copy_due() const;

 private:
  std::filesystem::path dir_;
};

}  // namespace bench
