#include "app/command_lanes.hpp"

#include "core/db_workers.hpp"

namespace ombrelin {

void CommandLanes::post(Lane lane, std::function<void()> call) {
  std::lock_guard lock(mutex_);
  post_locked(lane, std::move(call));
}

void CommandLanes::post_locked(Lane lane, std::function<void()> call) {
  if (hashing_open_ && (lane == Lane::Readers || holding_writes_)) {
    held_.push_back(Held{lane, std::move(call), {}, false});
    return;
  }
  if (lane == Lane::Readers && writes_pending_.load() == 0) {
    post_quietly(readers_, std::move(call));
    return;
  }
  // Counted before it is queued, so that a call made after this one sees it.
  writes_pending_.fetch_add(1);
  auto counted = [this, call = std::move(call)] {
    struct Finished {
      std::atomic<int>& pending;
      ~Finished() { pending.fetch_sub(1); }
    } finished{writes_pending_};
    call();
  };
  switch (lane) {
    case Lane::WriterBetweenUploads: uploads_.post_between_uploads(std::move(counted)); return;
    // Not ahead of a call held for the uploads that was made before it.
    case Lane::Readers: uploads_.post_in_turn(std::move(counted)); return;
    case Lane::Writer: break;
  }
  post_quietly(writer_, std::move(counted));
}

void CommandLanes::post_hashing(std::function<Finish()> prepare, bool holds_writes) {
  std::lock_guard lock(mutex_);
  if (hashing_open_) {
    held_.push_back(Held{Lane::Writer, {}, std::move(prepare), holds_writes});
    return;
  }
  start_hashing_locked(std::move(prepare), holds_writes);
}

void CommandLanes::start_hashing_locked(std::function<Finish()> prepare, bool holds_writes) {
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
  post_quietly(hashing_, [this, prepare = std::move(prepare)] {
    Close close{this};
    Finish finish = prepare();
    if (!finish) return;
    close.lanes = nullptr;
    post_quietly(writer_, [this, finish = std::move(finish)] {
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
  // As if each were called now, in its turn: a call that hashes among them
  // holds back those after it again.
  for (Held& next : waiting) {
    if (!next.prepare) {
      post_locked(next.lane, std::move(next.call));
    } else if (hashing_open_) {
      held_.push_back(std::move(next));
    } else {
      start_hashing_locked(std::move(next.prepare), next.holds_writes);
    }
  }
}

}  // namespace ombrelin
