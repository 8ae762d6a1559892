/*
 * Builds the web context the windows use. It roots a website data manager at the given storage and
 * cache directories, sets the document-viewer cache model and registers the app scheme. Only with
 * automation on does it add a handler that names the application for a driver's session and hands
 * the session the view from automation_view. The view getter is copied to the heap and freed
 * together with that signal connection.
 */
#include "web_context.hpp"

#include <cstdio>

#include "asset_scheme.hpp"
#include "config/app_config.hpp"

namespace ombrelin::shell {
namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  // The driver drives the main window; it never gets a window of its own.
  return (*static_cast<std::function<WebKitWebView*()>*>(data))();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "ombrelin-offline");
  guint64 major = 0, minor = 0, micro = 0;
  // Reads the three numbers of kAppVersion; any part sscanf cannot read stays 0.
  std::sscanf(kAppVersion, "%" G_GUINT64_FORMAT ".%" G_GUINT64_FORMAT ".%" G_GUINT64_FORMAT, &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  // Drops this function's reference once the info has been handed to the session.
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

void delete_view_getter(gpointer data, GClosure*) { delete static_cast<std::function<WebKitWebView*()>*>(data); }

}  // namespace

WebKitWebContext* create_web_context(const WebContextOptions& options) {
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", options.storage_dir.c_str(), "base-cache-directory", options.cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  // Releases the creation reference once the context has been given the manager.
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_asset_scheme(context);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    // The heap copy of the getter lives as long as the signal connection, and delete_view_getter
    // frees it when the connection is destroyed.
    g_signal_connect_data(context, "automation-started", G_CALLBACK(on_automation_started),
                          new std::function<WebKitWebView*()>(options.automation_view), delete_view_getter,
                          GConnectFlags(0));
  }
  return context;
}

}  // namespace ombrelin::shell
