#pragma once
// The application: the shared state, the runtime, the start-up record and the
// shell handle, assembled once. The desktop shell and the headless driver
// both build one and feed it calls.

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/command_lanes.hpp"
#include "app/command_table.hpp"
#include "app/data_folder_lock.hpp"
#include "backup/auto_backup.hpp"
#include "core/db_workers.hpp"
#include "core/runtime.hpp"
#include "gateway/seen_throttle.hpp"
#include "gateway/services.hpp"
#include "state/app_state.hpp"
#include "state/command.hpp"
#include "state/shell_handle.hpp"
#include "state/startup.hpp"

namespace ombrelin {

class Application final : public CommandHost {
 public:
  struct Options {
    bool show_windows = true;
    std::size_t worker_threads = 3;
    // Threads for reads (the gateway's polls, the commands that only read),
    // beside the one for writes.
    std::size_t db_read_threads = 3;
  };

  Application(ShellHandle& shell, Options options);
  ~Application() override;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The window-free steps of start-up, in order: the splash safety timer,
  // the data folder's rights, the database with its migrations (DATABASE),
  // the automatic backup's copy (BACKUP) and the shared state. The data folder is
  // the locked one, and stays locked while the application lives. Throws
  // AppError when start-up must fail. A file damaged where the program reads
  // its own state, or empty beside copies, is kept as it is, with no backup
  // made, and the database handle holds the problem until a restore. The
  // copy is checked on a thread of its own once start-up has gone on.
  // `now` is the wall clock's reading the automatic backup goes by.
  void open(DataFolderLock data_folder,
            std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
  // Waits until start-up's automatic copy has been checked (and kept or
  // removed); at once when there is none. From the thread that opened.
  void finish_backup_check();
  // Starts the terminal gateway; returns at once.
  void start_gateway();
  void restart_gateway() override;
  void stop_gateway() override;
  // Waits for the check of the automatic copy, then stops the gateway, the
  // runtime and the database threads. Safe to call twice.
  void shutdown();

  AppState& state() override { return state_; }
  ShellHandle& shell() override { return shell_; }
  Runtime& runtime() { return runtime_; }
  DbWorkers& db_workers() { return db_workers_; }
  CommandLanes& command_lanes() { return command_lanes_; }
  Startup& startup() override { return startup_; }
  // Marks a stage with the runtime's timers and the shell's windows.
  void mark_startup_stage(StartupStage stage) override;
  void write_without_waiting(std::string_view what, std::function<void(db::Connection&)> write) override;

 private:
  StartupDriver startup_driver();
  // Checks start-up's automatic copy beside the program's work: it reads the
  // whole file, seconds at a large gym.
  void check_backup_aside(PendingAutoBackup pending);
  // Runs, one by one, the writes handed on by write_without_waiting that
  // have not run yet.
  void run_deferred_writes();
  // What a gateway instance runs on, as the application holds it now.
  GatewayServices gateway_services();

  ShellHandle& shell_;
  // The gateway's events go to the pages through it.
  gateway::SeenThrottle gateway_events_{shell_};
  // Declared before the state: released only after the database is closed.
  std::optional<DataFolderLock> data_folder_;
  Startup startup_;
  AppState state_;
  Runtime runtime_;
  // Joined before the runtime goes: its waiting requests own what the
  // database work reads.
  DbWorkers db_workers_;
  CommandLanes command_lanes_;
  struct DeferredWrite {
    std::string what;
    std::function<void(db::Connection&)> write;
  };
  // Kept here rather than only in the writer's queue, which shutdown drops:
  // shutdown runs what is left, so a deferred write is never lost at quit.
  std::mutex deferred_mutex_;
  std::deque<DeferredWrite> deferred_writes_;
  // Joined at shutdown: the day's copy is kept or removed before the data
  // folder is given up.
  std::thread backup_check_;
  bool shut_down_ = false;
};

// Runs one call: true when the name is a command (its answer comes through
// `reply` from a database thread once it ran there), false when it is
// unknown (nothing is answered). A call whose arguments came with a fault is answered with the
// argument-error text for it.
bool invoke_handler(Application& app, std::string_view name, const nlohmann::json& args, Reply reply,
                    const std::optional<ArgFault>& fault = std::nullopt);

// invoke_handler, answering an unknown name with "Command <name> not found".
void dispatch(Application& app, std::string_view name, const nlohmann::json& args, Reply reply,
              const std::optional<ArgFault>& fault = std::nullopt);

// A result as JSON text; invalid UTF-8 from the database is replaced.
std::string dump_result(const nlohmann::ordered_json& result);

}  // namespace ombrelin
