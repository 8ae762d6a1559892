#pragma once
// The asynchronous runtime: one io_context run by a small pool of worker
// threads. Timers and the gateway's network side run here; nothing here
// waits for the database (see db_workers.hpp).

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <optional>
#include <thread>
#include <vector>

namespace ombrelin {

class Runtime {
 public:
  explicit Runtime(std::size_t threads);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& context() { return context_; }

  template <class F>
  void post(F&& task) {
    boost::asio::post(context_, std::forward<F>(task));
  }

  // Stops the runtime and joins its threads; pending work is dropped.
  void stop();

 private:
  boost::asio::io_context context_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::vector<std::thread> threads_;
};

}  // namespace ombrelin
