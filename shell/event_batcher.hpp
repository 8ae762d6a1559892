#pragma once
// Events on their way from the back end to the pages. They are gathered for
// a short interval and handed over in one go, in their order, so that a
// stream of them costs a page one evaluation per interval, not one per
// event. Adding never waits: the page must not hold up the terminals or the
// database. Events wait (up to a bound) while the page runs the batch
// before; a page that falls so far behind that the bound is reached (hung,
// suspended) loses what waits and, once it takes events again, gets one
// "events:reload" instead, since the database holds the truth. Otherwise
// nothing is dropped but a repeat of an event that is the same as one still
// waiting and means nothing more the second time ("device:seen" of a known
// terminal).

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ombrelin::shell {

struct PageEvent {
  std::string window;  // empty: every window
  std::string name;
  std::string payload_json;
};

using EventBatch = std::vector<PageEvent>;

// `[["name",payload],...]`: the batch as the page's delivery function reads
// it.
std::string batch_json(const EventBatch& batch);

class EventBatcher {
 public:
  struct Limits {
    std::chrono::milliseconds interval{16};
    // At most this many go in one evaluation, so the page paints between
    // the batches of a long burst.
    std::size_t per_batch = 1000;
    // What may wait for the page before it is taken to have fallen behind:
    // a whole day's backlog of a terminal fits.
    std::size_t max_events = 20000;
    std::size_t max_bytes = 16u << 20;
    // A page that never says it ran a batch (its process gone) holds up the
    // next one no longer than this.
    std::chrono::milliseconds page_timeout{5000};
  };
  // What the batcher needs of the main loop.
  struct MainLoop {
    // Runs the task on the main loop after the delay.
    std::function<void(std::chrono::milliseconds, std::function<void()>)> run_after;
  };
  // Hands a batch to the pages, on the main loop; `taken` is called (on the
  // main loop) once they ran it.
  using Deliver = std::function<void(EventBatch batch, std::function<void()> taken)>;

  EventBatcher(Limits limits, MainLoop main_loop, Deliver deliver);
  ~EventBatcher();
  EventBatcher(const EventBatcher&) = delete;
  EventBatcher& operator=(const EventBatcher&) = delete;

  // Any thread.
  void add(PageEvent event);
  // Drops what waits and takes nothing more: for when the main loop has
  // ended.
  void close();

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

}  // namespace ombrelin::shell
