#pragma once
// Start-up stages, the splash progress and the rule that closes the splash
// and shows the main window.

#include <array>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace ombrelin {

class Application;

enum class StartupStage { Database = 0, Backup, Gateway, Workspace, Interface };
inline constexpr std::size_t kStartupStageCount = 5;

std::string_view stage_name(StartupStage stage);
std::optional<StartupStage> parse_stage(std::string_view name);

struct StartupProgress {
  int done;
  int total;
  std::string label;
  bool finished;
};
nlohmann::ordered_json to_json(const StartupProgress& progress);

class Startup {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Startup(bool show_windows) : started_at_(Clock::now()), show_windows_(show_windows) {}

  Clock::time_point started_at() const { return started_at_; }
  bool show_windows() const { return show_windows_; }

  // Sets the stage's flag; false when it was already set.
  bool set_done(StartupStage stage);
  // Sets splash_closed; false when it was already set.
  bool set_splash_closed();
  StartupProgress snapshot() const;

 private:
  Clock::time_point started_at_;
  bool show_windows_;
  mutable std::mutex mutex_;
  std::array<bool, kStartupStageCount> done_{};
  bool splash_closed_ = false;
};

// Delay before closing the splash once every stage is done: at least 6.5 s
// after start, at least 1.2 s after the last stage.
std::chrono::milliseconds splash_close_delay(Startup::Clock::duration elapsed);

void mark_startup_stage(Application& app, StartupStage stage);
void close_splash(Application& app);
// Starts the 25-second safety timer.
void start_splash_safety_timer(Application& app);

}  // namespace ombrelin
