/*
 * Jobs posted from any thread run one at a time on thread_ in posting order. Each gets the
 * worker's stop token, so a running job can end early when the worker is destroyed.
 */
#include "serial_worker.hpp"

namespace ombrelin::shell {

SerialWorker::SerialWorker() : thread_([this](std::stop_token stop) { run(std::move(stop)); }) {}

SerialWorker::~SerialWorker() {
  thread_.request_stop();
  thread_.join();
}

void SerialWorker::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void SerialWorker::run(std::stop_token stop) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      // A stop drops what is still queued.
      if (!wake_.wait(lock, stop, [this] { return !jobs_.empty(); }) || stop.stop_requested()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job(stop);
  }
}

}  // namespace ombrelin::shell
