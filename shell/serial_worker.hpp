#pragma once
// One background thread that runs jobs one after another, for blocking work
// that must not hold up the main loop (downloads). Destroying it asks the
// running job to stop, drops the queued ones and joins the thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace ombrelin::shell {

class SerialWorker {
 public:
  using Job = std::function<void(std::stop_token)>;

  SerialWorker();
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  void post(Job job);

 private:
  void run(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Job> jobs_;
  // Last, so the thread starts after the queue exists and stops before it goes.
  std::jthread thread_;
};

}  // namespace ombrelin::shell
