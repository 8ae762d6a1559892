/*
 * Gathers page events from any thread and hands them to the pages in batches on the main loop. add
 * queues an event, drops it as a waiting repeat, or, once the bound is reached, empties the queue
 * and owes a reload; it then plans at most one timed flush. flush sends up to per_batch events and
 * marks the page busy until taken, called by the page or the timeout, plans the next. Callbacks
 * hold Core by shared_ptr, so they outlive the batcher.
 */
#include "event_batcher.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>

#include "app/command_table.hpp"

namespace ombrelin::shell {

// Each event becomes [name,payload]: the name escaped as a JSON string with invalid UTF-8
// replaced, the payload pasted as is, so two events give [["a",pa],["b",pb]].
std::string batch_json(const EventBatch& batch) {
  std::string text = "[";
  for (const PageEvent& event : batch) {
    if (text.size() > 1) text += ',';
    text += '[';
    text += nlohmann::json(event.name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    text += ',';
    text += event.payload_json;
    text += ']';
  }
  text += ']';
  return text;
}

namespace {

// Events whose repeat, while the first still waits, tells the page nothing.
bool is_idempotent(const PageEvent& event) { return event.name == "device:seen"; }

std::size_t size_of(const PageEvent& event) { return event.payload_json.size() + event.name.size(); }

bool same_event(const PageEvent& a, const PageEvent& b) {
  return a.name == b.name && a.window == b.window && a.payload_json == b.payload_json;
}

}  // namespace

// Shared with the main loop's callbacks, which may run after the batcher is
// gone.
struct EventBatcher::Core : std::enable_shared_from_this<Core> {
  Limits limits;
  MainLoop main_loop;
  Deliver deliver;

  std::mutex mutex;
  std::deque<PageEvent> waiting;
  std::size_t waiting_bytes = 0;
  // Events were dropped: the next batch is the reload event alone, and
  // what comes before it goes is covered by it.
  bool reload_owed = false;
  bool flush_planned = false;
  bool page_busy = false;
  std::uint64_t delivery = 0;
  bool closed = false;

  bool full() const { return waiting.size() >= limits.max_events || waiting_bytes >= limits.max_bytes; }

  // Called with the lock held; true when the caller must plan a flush.
  bool plan_flush() {
    if (flush_planned || page_busy || (waiting.empty() && !reload_owed) || closed) return false;
    flush_planned = true;
    return true;
  }

  void flush_later() {
    main_loop.run_after(limits.interval, [self = shared_from_this()] { self->flush(); });
  }

  void add(PageEvent event) {
    std::unique_lock lock(mutex);
    if (closed) return;
    if (is_idempotent(event) &&
        std::any_of(waiting.begin(), waiting.end(), [&](const PageEvent& w) { return same_event(w, event); })) {
      return;
    }
    if (reload_owed) return;
    // The bound drops the backlog and the event itself: with max_events 20000, the 20001st add
    // clears all 20000 and owes the reload.
    if (full()) {
      waiting.clear();
      waiting_bytes = 0;
      reload_owed = true;
    } else {
      waiting_bytes += size_of(event);
      waiting.push_back(std::move(event));
    }
    const bool plan = plan_flush();
    lock.unlock();
    if (plan) flush_later();
  }

  void flush() {
    EventBatch batch;
    std::uint64_t id = 0;
    {
      std::lock_guard lock(mutex);
      flush_planned = false;
      if (closed) return;
      if (reload_owed) {
        reload_owed = false;
        batch.push_back({"", std::string(kEventsReloadEvent), "null"});
      } else if (waiting.empty()) {
        return;
      }
      // Nothing waits while a reload is owed.
      const std::size_t count = std::min(waiting.size(), std::max<std::size_t>(limits.per_batch, 1));
      batch.reserve(batch.size() + count);
      for (std::size_t i = 0; i < count; ++i) {
        waiting_bytes -= size_of(waiting.front());
        batch.push_back(std::move(waiting.front()));
        waiting.pop_front();
      }
      page_busy = true;
      id = ++delivery;
    }
    // One callback goes to both the timeout and the page; the delivery id lets only the first call
    // for the newest batch clear page_busy.
    auto taken = [self = shared_from_this(), id] { self->taken(id); };
    main_loop.run_after(limits.page_timeout, taken);
    deliver(std::move(batch), taken);
  }

  void taken(std::uint64_t id) {
    bool plan = false;
    {
      std::lock_guard lock(mutex);
      if (id != delivery || !page_busy) return;
      page_busy = false;
      plan = plan_flush();
    }
    if (plan) flush_later();
  }

  void close() {
    {
      std::lock_guard lock(mutex);
      // Callbacks already queued still run, and each finds closed and plans nothing.
      closed = true;
      waiting.clear();
      waiting_bytes = 0;
      reload_owed = false;
    }
  }
};

EventBatcher::EventBatcher(Limits limits, MainLoop main_loop, Deliver deliver)
    : core_(std::make_shared<Core>()) {
  core_->limits = limits;
  core_->main_loop = std::move(main_loop);
  core_->deliver = std::move(deliver);
}

EventBatcher::~EventBatcher() { close(); }

void EventBatcher::add(PageEvent event) { core_->add(std::move(event)); }

void EventBatcher::close() { core_->close(); }

}  // namespace ombrelin::shell
