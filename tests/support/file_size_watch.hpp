#pragma once
// How large a file grows while something runs, for the tests and benches
// that bound the database's log.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

namespace testing_support {

// The largest size a file reaches while it is watched, sampled every
// half millisecond; a missing file counts as empty.
class FileSizeWatch {
 public:
  explicit FileSizeWatch(std::filesystem::path file) : file_(std::move(file)), sampler_([this] { sample(); }) {}
  ~FileSizeWatch() {
    stop_ = true;
    sampler_.join();
  }
  FileSizeWatch(const FileSizeWatch&) = delete;
  FileSizeWatch& operator=(const FileSizeWatch&) = delete;

  // The largest size since the last call.
  std::uintmax_t take_largest() { return largest_.exchange(size_now()); }
  std::uintmax_t size_now() const {
    std::error_code missing;
    const auto size = std::filesystem::file_size(file_, missing);
    return missing ? 0 : size;
  }

 private:
  void sample() {
    while (!stop_) {
      const auto size = size_now();
      auto seen = largest_.load();
      while (size > seen && !largest_.compare_exchange_weak(seen, size)) {
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }

  const std::filesystem::path file_;
  std::atomic<std::uintmax_t> largest_{0};
  std::atomic<bool> stop_{false};
  std::thread sampler_;
};

}  // namespace testing_support
