#pragma once
// What the gateway runs on, handed in by the application: the network's
// threads, the database's threads, the database, where events go, the
// control record, and who hears that an instance has settled.

#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>

#include "core/db_workers.hpp"
#include "db/database.hpp"
#include "state/event_sink.hpp"
#include "state/gateway_control.hpp"
#include "state/upload_barrier.hpp"

namespace ombrelin {

struct GatewayServices {
  // The listener and the connections run here; never blocked.
  boost::asio::any_io_executor network;
  // The handlers block on the database here.
  DbWorkers& db_workers;
  std::shared_ptr<db::DbHandle> db;
  // An upload holds a pass from before its first step to its answer.
  UploadBarrier& uploads;
  EventSink& events;
  std::shared_ptr<GatewayControl> control;
  // Told each time an instance has settled: listening, waiting for the gym
  // setup, or unable to bind.
  std::function<void()> on_settled;
};

}  // namespace ombrelin
