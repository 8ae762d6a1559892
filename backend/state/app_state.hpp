#pragma once
// The application state handed to every command.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "db/database.hpp"
#include "state/gateway_control.hpp"
#include "state/session.hpp"

namespace ombrelin {

struct AppState {
  std::shared_ptr<db::DbHandle> db;
  std::filesystem::path data_dir;
  SessionSlot session;
  std::shared_ptr<GatewayControl> gateway;
  // Held by a restore from its first step to its reply; taken before the
  // database lock.
  std::mutex restore_lock;
  // Set at start-up, before any command: an update did not start and the
  // data of this UTC time was put back with the previous program.
  std::optional<std::string> update_did_not_start;
};

}  // namespace ombrelin
