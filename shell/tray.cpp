/*
 * Puts a tray indicator up with a two-item menu whose activations call the open and quit functions
 * handed to the constructor, passing the Tray itself as the signal data. The constructor builds
 * the menu first, then the indicator, and attaches the menu to it. The destructor disconnects
 * every handler carrying this Tray before releasing the indicator and the menu, so a late
 * activation cannot reach a destroyed object.
 */
#include "tray.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include "core/error.hpp"

namespace ombrelin::shell {

Tray::Tray(const std::filesystem::path& icon_file, std::function<void()> on_open, std::function<void()> on_quit)
    : on_open_(std::move(on_open)), on_quit_(std::move(on_quit)) {
  menu_ = gtk_menu_new();
  // Sinking the floating menu gives this object its own reference, kept until the final unref in
  // the destructor.
  g_object_ref_sink(menu_);
  GtkWidget* open_item = gtk_menu_item_new_with_label(kTrayOpenText);
  GtkWidget* quit_item = gtk_menu_item_new_with_label(kTrayQuitText);
  g_signal_connect(open_item, "activate", G_CALLBACK(on_open_item), this);
  g_signal_connect(quit_item, "activate", G_CALLBACK(on_quit_item), this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), open_item);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), quit_item);
  gtk_widget_show_all(menu_);

  // Without an icon file the indicator falls back to a themed program icon.
  const std::string icon_dir = icon_file.empty() ? std::string() : icon_file.parent_path().string();
  // For example "/opt/app/tray.png" gives the folder "/opt/app" and the name "tray"; a bare
  // "tray.png" has no parent, so "tray" is looked up in the icon theme instead.
  const std::string icon_name = icon_file.empty() ? "application-x-executable" : icon_file.stem().string();
  AppIndicator* indicator =
      icon_dir.empty()
          ? app_indicator_new("ombrelin-offline", icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS)
          : app_indicator_new_with_path("ombrelin-offline", icon_name.c_str(),
                                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir.c_str());
  if (!indicator) throw AppError::shell("the tray icon could not be created");
  indicator_ = G_OBJECT(indicator);
  // Status-notifier trays show the title where others show a tooltip.
  app_indicator_set_title(indicator, kTrayTooltip);
  app_indicator_set_menu(indicator, GTK_MENU(menu_));
  // A middle click (the "secondary activation") opens the window at once.
  app_indicator_set_secondary_activate_target(indicator, open_item);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
}

Tray::~Tray() {
  // Handlers were connected on the items, not the menu; both are cleared so that neither holds
  // this pointer.
  g_signal_handlers_disconnect_by_data(menu_, this);
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu_));
  for (GList* item = items; item; item = item->next) g_signal_handlers_disconnect_by_data(item->data, this);
  g_list_free(items);
  g_object_unref(indicator_);
  // Destroy drops the widget's own references, and the unref after it releases the one taken by
  // the sink.
  gtk_widget_destroy(menu_);
  g_object_unref(menu_);
}

void Tray::on_open_item(GtkMenuItem*, gpointer self) { static_cast<Tray*>(self)->on_open_(); }

void Tray::on_quit_item(GtkMenuItem*, gpointer self) { static_cast<Tray*>(self)->on_quit_(); }

}  // namespace ombrelin::shell
