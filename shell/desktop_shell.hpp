#pragma once
// The desktop program around the back end: the two windows, the tray, the
// close-to-tray rule and the only way to quit. It is the back end's
// ShellHandle; everything it does to a window happens on the main loop.

#include <atomic>
#include <filesystem>
#include <memory>
#include <string_view>
#include <webkit2/webkit2.h>

#include "app/application.hpp"
#include "app_window.hpp"
#include "autostart.hpp"
#include "state/shell_handle.hpp"
#include "tray.hpp"

namespace ombrelin::shell {

struct LaunchOptions {
  // False when any argument (the program path included) is "--minimized".
  bool show_windows = true;
  // "--automation": a WebDriver session may drive the main window.
  bool automation = false;
};

LaunchOptions read_launch_options(int argc, char** argv);

class DesktopShell final : public ShellHandle {
 public:
  DesktopShell(LaunchOptions options, std::filesystem::path primary_data_dir);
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

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  void emit_to(std::string_view window, std::string_view event, const nlohmann::ordered_json& payload) override;
  void show_main_window() override;
  void close_window(std::string_view label) override;
  bool enable_autostart() override;

 private:
  AppWindow* find_window(std::string_view label);
  std::unique_ptr<AppWindow> make_window(const WindowSpec& spec, bool automation);
  void handle_request(const std::string& label, const PageRequest& request, const PageReply& reply);
  void handle_window_request(AppWindow& window, const std::string& op, const PageReply& reply);
  void handle_autostart_request(const std::string& op, const PageReply& reply);
  std::filesystem::path write_tray_icon();

  LaunchOptions options_;
  std::filesystem::path primary_data_dir_;
  std::filesystem::path cache_dir_;
  Application* app_ = nullptr;
  std::atomic<bool> quit_requested_{false};
  Autostart autostart_;
  WebKitWebContext* context_ = nullptr;
  std::unique_ptr<AppWindow> main_window_;
  std::unique_ptr<AppWindow> splash_window_;
  std::unique_ptr<Tray> tray_;
  guint sigterm_source_ = 0;
  guint sigint_source_ = 0;
};

}  // namespace ombrelin::shell
