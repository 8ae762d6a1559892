#include "app/command_lanes.hpp"

#include "core/db_workers.hpp"

namespace ombrelin {

void CommandLanes::post(Lane lane, Call call, bool ends_session) {
  std::lock_guard lock(mutex_);
  post_locked(lane, std::move(call), ends_session);
}

void CommandLanes::post(Lane lane, std::function<void()> call, bool ends_session) {
  post(lane, [call = std::move(call)](const SessionTicket&) { call(); }, ends_session);
}

SessionTicket CommandLanes::ticket_now() const { return session_ ? session_->ticket() : SessionTicket{}; }

bool CommandLanes::must_wait_locked(Lane lane, bool ends_session) const {
  if (!hashing_open_) return false;
  return lane == Lane::Readers || holding_writes_ || ends_session || session_changes_held_ > 0;
}

void CommandLanes::hold_locked(Held held) {
  if (held.changes_session()) ++session_changes_held_;
  held_.push_back(std::move(held));
}

void CommandLanes::post_locked(Lane lane, Call call, bool ends_session) {
  if (must_wait_locked(lane, ends_session)) {
    hold_locked(Held{lane, std::move(call), {}, false, ends_session});
    return;
  }
  // Bound here, where the call takes its turn: a call held until now belongs
  // to the session the calls before it left.
  auto bound = [call = std::move(call), ticket = ticket_now()] { call(ticket); };
  if (lane == Lane::Readers) {
    post_read(std::move(bound));
    return;
  }
  if (lane == Lane::WriterBetweenUploads) {
    // Counted by the barrier once it is released, not while it waits: what
    // is called after it meanwhile need not wait for an upload.
    uploads_.post_between_uploads(std::move(bound));
    return;
  }
  // Counted before it is queued, so that a call made after this one sees it.
  writes_pending_.fetch_add(1);
  uploads_.call_queued();
  post_quietly(writer_, [this, bound = std::move(bound)] {
    uploads_.call_started();
    struct Finished {
      std::atomic<int>& pending;
      ~Finished() { pending.fetch_sub(1); }
    } finished{writes_pending_};
    bound();
  });
}

void CommandLanes::post_read(std::function<void()> read) {
  if (writes_pending_.load() == 0 && !uploads_.has_released_calls()) {
    post_quietly(readers_, std::move(read));
    return;
  }
  // Never ahead of a write called before it, yet never on the writer's
  // thread: it leaves the writer's queue in its turn for a read thread.
  uploads_.call_queued();
  post_quietly(writer_, [this, readers = readers_, read = std::move(read)]() mutable {
    uploads_.call_started();
    post_quietly(readers, std::move(read));
  });
}

void CommandLanes::post_hashing(Prepare prepare, bool holds_writes) {
  std::lock_guard lock(mutex_);
  if (hashing_open_) {
    hold_locked(Held{Lane::Writer, {}, std::move(prepare), holds_writes, false});
    return;
  }
  start_hashing_locked(std::move(prepare), holds_writes);
}

void CommandLanes::post_hashing(std::function<Finish()> prepare, bool holds_writes) {
  post_hashing([prepare = std::move(prepare)](const SessionTicket&) { return prepare(); }, holds_writes);
}

void CommandLanes::start_hashing_locked(Prepare prepare, bool holds_writes) {
  hashing_open_ = true;
  holding_writes_ = holds_writes;
  writes_pending_.fetch_add(1);
  // Closed however the call ends: answered while hashing, after its second
  // stage, or by a throw from either.
  struct Close {
    CommandLanes* lanes;
    ~Close() {
      if (!lanes) return;
      lanes->writes_pending_.fetch_sub(1);
      lanes->close_hashing();
    }
  };
  post_quietly(hashing_, [this, prepare = std::move(prepare), ticket = ticket_now()] {
    Close close{this};
    Finish finish = prepare(ticket);
    if (!finish) return;
    close.lanes = nullptr;
    uploads_.call_queued();
    post_quietly(writer_, [this, finish = std::move(finish)] {
      uploads_.call_started();
      Close finished{this};
      finish();
    });
  });
}

void CommandLanes::close_hashing() {
  std::lock_guard lock(mutex_);
  hashing_open_ = false;
  holding_writes_ = false;
  std::deque<Held> waiting;
  waiting.swap(held_);
  session_changes_held_ = 0;
  // As if each were called now, in its turn: a call that hashes among them
  // holds back those after it again.
  for (Held& next : waiting) {
    if (!next.prepare) {
      post_locked(next.lane, std::move(next.call), next.ends_session);
    } else if (hashing_open_) {
      hold_locked(std::move(next));
    } else {
      start_hashing_locked(std::move(next.prepare), next.holds_writes);
    }
  }
}

}  // namespace ombrelin
