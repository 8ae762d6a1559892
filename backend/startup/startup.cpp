/*
 * Tracks the five start-up stages and drives the splash window from them. Each mark_startup_stage
 * call records a stage in Startup's mutex-guarded flags, sends a progress snapshot to the splash,
 * and, once every stage is done, schedules close_splash on the runtime's io context. A separate
 * 25-second timer also calls close_splash, and set_splash_closed lets only the first call show the
 * main window and close the splash.
 */
#include "startup/startup.hpp"

#include <boost/asio/steady_timer.hpp>
#include <memory>

#include "app/application.hpp"

namespace ombrelin {
namespace {

// Both tables are indexed by the StartupStage value, so their order must match the enum.
constexpr std::array<std::string_view, kStartupStageCount> kNames = {"DATABASE", "BACKUP", "GATEWAY", "WORKSPACE",
                                                                    "INTERFACE"};
constexpr std::array<std::string_view, kStartupStageCount> kLabels = {
    "Opening your gym database\u2026", "Checking today\u2019s backup\u2026", "Starting fingerprint attendance\u2026",
    "Loading your gym settings\u2026", "Preparing your workspace\u2026"};

void close_splash_after(Application& app, std::chrono::milliseconds delay) {
  auto timer = std::make_shared<boost::asio::steady_timer>(app.runtime().context(), delay);
  // The handler holds the timer's shared pointer, which keeps the timer alive until it fires; a
  // wait that ends with an error closes nothing.
  timer->async_wait([timer, &app](const boost::system::error_code& ec) {
    if (!ec) close_splash(app);
  });
}

}  // namespace

std::string_view stage_name(StartupStage stage) { return kNames[static_cast<std::size_t>(stage)]; }

std::optional<StartupStage> parse_stage(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    // A linear search; an unknown name gives nullopt.
    if (kNames[i] == name) return static_cast<StartupStage>(i);
  }
  return std::nullopt;
}

nlohmann::ordered_json to_json(const StartupProgress& p) {
  return {{"done", p.done}, {"total", p.total}, {"label", p.label}, {"finished", p.finished}};
}

bool Startup::set_done(StartupStage stage) {
  std::lock_guard lock(mutex_);
  bool& flag = done_[static_cast<std::size_t>(stage)];
  // A stage reported twice returns false, so mark_startup_stage sends no second progress event.
  if (flag) return false;
  flag = true;
  return true;
}

bool Startup::set_splash_closed() {
  std::lock_guard lock(mutex_);
  if (splash_closed_) return false;
  splash_closed_ = true;
  return true;
}

StartupProgress Startup::snapshot() const {
  std::lock_guard lock(mutex_);
  // Starts as finished "Ready"; the label is that of the first stage not done, even when later
  // stages are done. With Database and Gateway done: done 2, the Backup label, finished false.
  StartupProgress p{0, static_cast<int>(kStartupStageCount), "Ready", true};
  bool label_set = false;
  for (std::size_t i = 0; i < done_.size(); ++i) {
    if (done_[i]) {
      ++p.done;
    } else if (!label_set) {
      p.label = std::string(kLabels[i]);
      p.finished = false;
      label_set = true;
    }
  }
  return p;
}

std::chrono::milliseconds splash_close_delay(Startup::Clock::duration elapsed) {
  using std::chrono::milliseconds;
  // An elapsed time of 2 s leaves 4.5 s; an elapsed time of 6 s leaves 0.5 s, which is raised to
  // 1.2 s.
  auto left = milliseconds(6500) - std::chrono::duration_cast<milliseconds>(elapsed);
  return std::max(left, milliseconds(1200));
}

void mark_startup_stage(Application& app, StartupStage stage) {
  Startup& startup = app.startup();
  if (!startup.set_done(stage)) return;
  StartupProgress progress = startup.snapshot();
  app.shell().emit_to("splash", "startup://progress", to_json(progress));
  if (progress.finished) {
    close_splash_after(app, splash_close_delay(Startup::Clock::now() - startup.started_at()));
  }
}

void close_splash(Application& app) {
  if (!app.startup().set_splash_closed()) return;
  // The main window is shown only when the Startup was created with show_windows set.
  if (app.startup().show_windows()) app.shell().show_main_window();
  app.shell().close_window("splash");
}

void start_splash_safety_timer(Application& app) { close_splash_after(app, std::chrono::seconds(25)); }

}  // namespace ombrelin
