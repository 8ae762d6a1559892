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

// What the check of start-up's automatic copy found wrong, as the owner is
// told it. It speaks of the data as it was then, so it lapses once a
// restore has replaced that data (see DbHandle::replacements).
class BackupWarning {
 public:
  void set(std::string text, uint64_t replacements) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
    replacements_ = replacements;
  }
  std::optional<std::string> current(uint64_t replacements) const {
    std::lock_guard lock(mutex_);
    if (replacements != replacements_) return std::nullopt;
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
  uint64_t replacements_ = 0;
};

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
  // Set from the thread that checks start-up's automatic copy.
  BackupWarning backup_warning;
};

}  // namespace ombrelin
