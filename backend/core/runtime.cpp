/*
 * Each worker runs the shared io_context, held open by the work guard, until stop() releases the
 * guard, stops the context and joins the workers.
 */
#include "core/runtime.hpp"

#include <cstdio>
#include <exception>

namespace ombrelin {

Runtime::Runtime(std::size_t threads) : work_(boost::asio::make_work_guard(context_)) {
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this] {
      for (;;) {
        try {
          context_.run();
          return;
        } catch (const std::exception& e) {
          // A task must never take a worker down with it.
          std::fprintf(stderr, "Background task failed: %s\n", e.what());
        }
      }
    });
  }
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
  work_.reset();
  context_.stop();
  for (auto& t : threads_) {
    if (t.joinable()) {
      // A worker that calls stop() cannot join itself, because std::thread::join would throw, so
      // it is detached instead.
      if (t.get_id() == std::this_thread::get_id()) {
        t.detach();
      } else {
        t.join();
      }
    }
  }
  threads_.clear();
}

}  // namespace ombrelin
