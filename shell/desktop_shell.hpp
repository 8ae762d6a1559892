#pragma once
// The desktop program around the back end: the two windows, the tray, the
// close-to-tray rule and the only way to quit. It is the back end's
// ShellHandle; everything it does to a window happens on the main loop.

#include <atomic>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <webkit2/webkit2.h>

#include "app/application.hpp"
#include "app_window.hpp"
#include "autostart.hpp"
#include "colour_scheme.hpp"
#include "event_batcher.hpp"
#include "state/shell_handle.hpp"
#include "tray.hpp"
#include "update_service.hpp"

namespace ombrelin::shell {

struct LaunchOptions {
  // False when any argument (the program path included) is "--minimized".
  bool show_windows = true;
  // "--automation": a WebDriver session may drive the main window.
  bool automation = false;
};

LaunchOptions read_launch_options(int argc, char** argv);

class DesktopShell;

// One operation a page may ask of the desktop through
// `window.__shell.request(kind, op, args)`.
struct ShellCall {
  const std::string& window;  // the label of the asking page's window
  const nlohmann::json& args;
  const PageReply& reply;
};

struct ShellOperation {
  std::string_view kind;
  std::string_view op;
  void (*handler)(DesktopShell& shell, const ShellCall& call);
};

class DesktopShell final : public ShellHandle {
 public:
  // `program`: the running executable, which an update replaces and a
  // relaunch starts again.
  DesktopShell(LaunchOptions options, std::filesystem::path primary_data_dir, std::filesystem::path program);
  ~DesktopShell() override;
  DesktopShell(const DesktopShell&) = delete;
  DesktopShell& operator=(const DesktopShell&) = delete;

  // The start-up of the windowed program, in order: the hidden main window,
  // the splash, the safety timer, the locked data folder, the database, the
  // automatic backup, the tray and the gateway. Throws AppError when the
  // program cannot start.
  void setup(Application& app, DataFolderLock data_folder);

  // The tray's quit: from now on windows really close; the gateway stops
  // and the main loop ends.
  void quit();
  // Once the main loop has ended: events go nowhere any more.
  void stop_events() { events_.close(); }
  // True once a page asked for a relaunch: after the main loop ended and
  // everything was let go, the program starts itself again.
  bool relaunch_requested() const { return relaunch_requested_.load(); }

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  void emit_to(std::string_view window, std::string_view event, const nlohmann::ordered_json& payload) override;
  void show_main_window() override;
  void close_window(std::string_view label) override;
  bool enable_autostart() override;

 private:
  // Every operation pages may ask for, one row each.
  static std::span<const ShellOperation> operations();

  AppWindow* find_window(std::string_view label);
  std::unique_ptr<AppWindow> make_window(const WindowSpec& spec, bool automation);
  void handle_request(const std::string& label, const PageRequest& request, const PageReply& reply);
  // Runs `act` on the asking page's window and answers its result.
  void on_window(const ShellCall& call, const std::function<nlohmann::ordered_json(AppWindow&)>& act);
  void relaunch();
  // Main loop only: hands each window's share of the batch to its page.
  void deliver_batch(EventBatch batch, std::function<void()> taken);
  // The asking page's window, which a dialog stays above; null when it is gone.
  GtkWindow* parent_window(const ShellCall& call);
  std::filesystem::path write_tray_icon();
  void follow_desktop_colour_scheme();

  LaunchOptions options_;
  std::filesystem::path primary_data_dir_;
  std::filesystem::path cache_dir_;
  Application* app_ = nullptr;
  std::atomic<bool> quit_requested_{false};
  std::atomic<bool> relaunch_requested_{false};
  Autostart autostart_;
  WebKitWebContext* context_ = nullptr;
  std::unique_ptr<AppWindow> main_window_;
  std::unique_ptr<AppWindow> splash_window_;
  std::unique_ptr<Tray> tray_;
  std::unique_ptr<UpdateService> updates_;
  std::unique_ptr<DesktopColourScheme> colour_scheme_;
  EventBatcher events_;
  guint sigterm_source_ = 0;
  guint sigint_source_ = 0;
};

}  // namespace ombrelin::shell
