#pragma once
// Threads for blocking database work, so that the runtime's threads (the
// gateway's network side) never wait for the database: one thread for work
// that needs the writer, a few for work that only reads, and one for hashing
// passwords and PINs, so that Argon2 holds up neither.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <type_traits>
#include <utility>

namespace ombrelin {

class DbWorkers {
 public:
  explicit DbWorkers(std::size_t read_threads) : writer_(1), readers_(read_threads), hashing_(1) {}
  ~DbWorkers() { stop(); }
  DbWorkers(const DbWorkers&) = delete;
  DbWorkers& operator=(const DbWorkers&) = delete;

  // Work that takes the writer's lock queues here, one at a time.
  boost::asio::any_io_executor writer() { return writer_.get_executor(); }
  // Other blocking database work, a few at a time: mostly reads through read
  // connections; whatever waits here never holds up the writer's queue.
  boost::asio::any_io_executor readers() { return readers_.get_executor(); }
  // Argon2 work, one at a time: seconds at the bound a stored hash may ask
  // for, so never on the writer's thread nor on a reader's.
  boost::asio::any_io_executor hashing() { return hashing_.get_executor(); }

  // Lets the work in progress finish, drops the rest and joins the threads.
  // Safe to call twice.
  void stop() {
    if (stopped_) return;
    hashing_.stop();
    writer_.stop();
    readers_.stop();
    stopped_ = true;
    hashing_.join();
    writer_.join();
    readers_.join();
  }

  // Whether stop() has stopped the queues: whatever waits in them, or is
  // queued from now on, never runs. Any thread may ask.
  bool stopped() const { return stopped_; }

 private:
  std::atomic<bool> stopped_ = false;
  boost::asio::thread_pool writer_;
  boost::asio::thread_pool readers_;
  boost::asio::thread_pool hashing_;
};

// Runs `work` on `executor`; the awaiting coroutine resumes on its own
// executor with the result, or with the exception `work` threw.
template <class F>
auto run_on(const boost::asio::any_io_executor& executor, F work) {
  using R = std::invoke_result_t<F&>;
  static_assert(std::is_default_constructible_v<R>, "the failure path hands on an empty result");
  return boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(std::exception_ptr, R)>(
      [executor](auto handler, F work) {
        auto resume_on = boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
        boost::asio::post(executor, [handler = std::move(handler), resume_on = std::move(resume_on),
                                     work = std::move(work)]() mutable {
          std::exception_ptr failure;
          R result{};
          try {
            result = work();
          } catch (...) {
            failure = std::current_exception();
          }
          auto where = resume_on.get_executor();
          boost::asio::dispatch(where, [handler = std::move(handler), failure, result = std::move(result)]() mutable {
            std::move(handler)(failure, std::move(result));
          });
        });
      },
      boost::asio::use_awaitable, std::move(work));
}

// Queues `work` on `executor` without waiting for it. Whatever it throws
// is reported and goes no further: it must not end a worker thread.
template <class F>
void post_quietly(const boost::asio::any_io_executor& executor, F work) {
  boost::asio::post(executor, [work = std::move(work)]() mutable {
    try {
      work();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Background database work failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "Background database work failed\n");
    }
  });
}

}  // namespace ombrelin
