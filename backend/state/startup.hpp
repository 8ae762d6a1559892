#pragma once
// Start-up stages, the splash progress and the rule that closes the splash
// and shows the main window.

#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_shape.hpp"

namespace ombrelin {

class ShellHandle;

enum class StartupStage { Database = 0, Backup, Gateway, Workspace, Interface };
inline constexpr std::size_t kStartupStageCount = 5;
// The stages' names, in the stages' order.
inline constexpr std::array<std::string_view, kStartupStageCount> kStartupStageNames = {
    "DATABASE", "BACKUP", "GATEWAY", "WORKSPACE", "INTERFACE"};

std::string_view stage_name(StartupStage stage);
std::optional<StartupStage> parse_stage(std::string_view name);

struct StartupProgress {
  int done;
  int total;
  std::string label;
  bool finished;
};
nlohmann::ordered_json to_json(const StartupProgress& progress);
inline constexpr std::string_view kStartupProgressEvent = "startup://progress";
shape::Shape startup_progress_shape();
shape::Shape startup_stage_shape();

class Startup {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Startup(bool show_windows, Clock::time_point started_at = Clock::now())
      : started_at_(started_at), show_windows_(show_windows) {}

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

// What the closing rule needs from around it: the time, a way to run
// something later, and the windows. The application uses the steady clock
// and its runtime's timers; tests pass a clock and timers of their own.
struct StartupDriver {
  std::function<Startup::Clock::time_point()> now;
  std::function<void(Startup::Clock::duration delay, std::function<void()> task)> run_after;
  ShellHandle* shell;
};

inline constexpr std::chrono::milliseconds kSplashMinimumShown{6500};
inline constexpr std::chrono::milliseconds kSplashAfterLastStage{1200};
inline constexpr std::chrono::seconds kSplashSafetyTimeout{25};

// Delay before closing the splash once every stage is done: at least 6.5 s
// after start, at least 1.2 s after the last stage.
std::chrono::milliseconds splash_close_delay(Startup::Clock::duration elapsed);

// Marks a stage once, tells the splash window, and when it was the last one
// schedules the close by the rule above. Never fails.
void mark_startup_stage(Startup& startup, const StartupDriver& driver, StartupStage stage);
// The first call shows the main window (unless started minimised) and asks
// the splash window to close; later calls do nothing.
void close_splash(Startup& startup, ShellHandle& shell);
// Closes the splash 25 s after the start whatever the stages say.
void start_splash_safety_timer(Startup& startup, const StartupDriver& driver);

}  // namespace ombrelin
