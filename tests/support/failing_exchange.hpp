#pragma once
// The system's exchange of two names (renameat2 with RENAME_EXCHANGE), as
// the whole test program calls it, with one fault: once armed, one later
// exchange fails with the given error and changes nothing, as a disk that
// fails or a folder gone read-only would make it fail. Every other rename
// goes to the system as it is. One instance at a time.

#include <atomic>

namespace testing_support {

class FailingExchange {
 public:
  explicit FailingExchange(int error);
  ~FailingExchange();
  FailingExchange(const FailingExchange&) = delete;
  FailingExchange& operator=(const FailingExchange&) = delete;

  // Lets `exchanges_first` exchanges through; the next one fails.
  void arm(int exchanges_first = 0) {
    exchanges_left_ = exchanges_first;
    armed_ = true;
  }
  bool fired() const { return fired_; }

  // Whether this exchange is the one to fail (then disarmed).
  bool fails_now();
  int error() const { return error_; }

 private:
  const int error_;
  std::atomic<bool> armed_{false};
  std::atomic<int> exchanges_left_{0};
  std::atomic<bool> fired_{false};
};

}  // namespace testing_support
