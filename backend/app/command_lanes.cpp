#include "app/command_lanes.hpp"

#include "core/db_workers.hpp"

namespace ombrelin {

void CommandLanes::post(Lane lane, std::function<void()> call) {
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

}  // namespace ombrelin
