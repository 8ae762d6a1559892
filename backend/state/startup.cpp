/*
 * Tracks which start-up stages have finished and drives the splash window from that. Each stage's
 * first completion sends a progress record to the splash page; once every stage is done, a close
 * is scheduled after a delay. Every close, including the safety timer's, goes through
 * close_splash, which acts only once.
 */
#include "state/startup.hpp"

#include "state/shell_handle.hpp"

namespace ombrelin {
namespace {

constexpr std::array<std::string_view, kStartupStageCount> kLabels = {
    "Opening your gym database\u2026", "Checking today\u2019s backup\u2026", "Starting fingerprint attendance\u2026",
    "Loading your gym settings\u2026", "Preparing your workspace\u2026"};

}  // namespace

std::string_view stage_name(StartupStage stage) { return kStartupStageNames[static_cast<std::size_t>(stage)]; }

std::optional<StartupStage> parse_stage(std::string_view name) {
  for (std::size_t i = 0; i < kStartupStageNames.size(); ++i) {
    if (kStartupStageNames[i] == name) return static_cast<StartupStage>(i);
  }
  return std::nullopt;
}

nlohmann::ordered_json to_json(const StartupProgress& p) {
  return {{"done", p.done}, {"total", p.total}, {"label", p.label}, {"finished", p.finished}};
}

bool Startup::set_done(StartupStage stage) {
  std::lock_guard lock(mutex_);
  bool& flag = done_[static_cast<std::size_t>(stage)];
  // A repeated mark returns false, so mark_startup_stage sends nothing for it.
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
  // The splash stays until kSplashMinimumShown has passed since start-up, but never closes sooner
  // than kSplashAfterLastStage after the last stage; once elapsed exceeds the minimum, left goes
  // negative and that floor wins.
  const auto left = kSplashMinimumShown - std::chrono::duration_cast<milliseconds>(elapsed);
  return std::max(left, kSplashAfterLastStage);
}

void mark_startup_stage(Startup& startup, const StartupDriver& driver, StartupStage stage) {
  if (!startup.set_done(stage)) return;
  // Taken after the flag's lock is released: two stages finishing together
  // may send their records in either order (the splash keeps the larger),
  // and may both see the end (close_splash acts once).
  const StartupProgress progress = startup.snapshot();
  driver.shell->emit_to("splash", kStartupProgressEvent, to_json(progress));
  if (!progress.finished) return;
  const auto delay = splash_close_delay(driver.now() - startup.started_at());
  // The lambda holds a reference to startup, so the Startup must outlive the delayed call; several
  // finishing marks may each schedule a close, and only the first acts.
  driver.run_after(delay, [&startup, shell = driver.shell] { close_splash(startup, *shell); });
}

void close_splash(Startup& startup, ShellHandle& shell) {
  if (!startup.set_splash_closed()) return;
  // The main window is shown before the splash closes, and only when show_windows allows it.
  if (startup.show_windows()) shell.show_main_window();
  shell.close_window("splash");
}

void start_splash_safety_timer(Startup& startup, const StartupDriver& driver) {
  driver.run_after(kSplashSafetyTimeout, [&startup, shell = driver.shell] { close_splash(startup, *shell); });
}

shape::Shape startup_progress_shape() {
  using namespace shape;
  return record("StartupProgress", {{"done", integer()}, {"total", integer()}, {"label", text()}, {"finished", boolean()}});
}

shape::Shape startup_stage_shape() {
  return shape::one_of(std::vector<std::string>(kStartupStageNames.begin(), kStartupStageNames.end()));
}

}  // namespace ombrelin
