#pragma once
// The desktop's light or dark preference from the settings portal, which
// GTK 3 itself does not read. The web view follows GTK's prefer-dark
// setting for `prefers-color-scheme`, so the shell hands it over there.

#include <functional>
#include <gio/gio.h>
#include <optional>

namespace ombrelin::shell {

// The portal's `color-scheme`: 1 asks for dark, 2 for light, anything else
// leaves it to the GTK theme (nullopt).
std::optional<bool> dark_from_colour_scheme(GVariant* value);

class DesktopColourScheme {
 public:
  // `on_change` runs on the main loop with the first answer and each change.
  // Without a portal on the session bus it is never called.
  explicit DesktopColourScheme(std::function<void(std::optional<bool>)> on_change);
  ~DesktopColourScheme();
  DesktopColourScheme(const DesktopColourScheme&) = delete;
  DesktopColourScheme& operator=(const DesktopColourScheme&) = delete;

 private:
  static void on_proxy(GObject*, GAsyncResult* result, gpointer self);
  static void on_read(GObject* proxy, GAsyncResult* result, gpointer self);
  static void on_signal(GDBusProxy*, gchar*, gchar* signal, GVariant* parameters, gpointer self);

  std::function<void(std::optional<bool>)> on_change_;
  GCancellable* cancellable_;
  GDBusProxy* proxy_ = nullptr;
};

}  // namespace ombrelin::shell
