#pragma once
// The tray icon and its menu: the program's way back to its window, and its
// only way to quit.

#include <filesystem>
#include <functional>
#include <gtk/gtk.h>

namespace ombrelin::shell {

inline constexpr const char* kTrayTooltip = "Ombrelin Zorivar - fingerprint attendance is running";
inline constexpr const char* kTrayOpenText = "Open Ombrelin";
inline constexpr const char* kTrayQuitText = "Quit (stops fingerprint attendance)";

class Tray {
 public:
  // `icon_file`: a PNG on disk (the indicator takes a path), or empty.
  Tray(const std::filesystem::path& icon_file, std::function<void()> on_open, std::function<void()> on_quit);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

 private:
  static void on_open_item(GtkMenuItem*, gpointer self);
  static void on_quit_item(GtkMenuItem*, gpointer self);

  std::function<void()> on_open_;
  std::function<void()> on_quit_;
  GtkWidget* menu_ = nullptr;
  GObject* indicator_ = nullptr;
};

}  // namespace ombrelin::shell
