#pragma once
// The one web context both windows share: where the web view keeps its
// storage, our app:// scheme, and (only when asked for) automation.

#include <filesystem>
#include <functional>
#include <webkit2/webkit2.h>

namespace ombrelin::shell {

struct WebContextOptions {
  std::filesystem::path storage_dir;  // the pages' local storage and the like
  std::filesystem::path cache_dir;
  bool automation = false;
  // With automation: the web view a driver's session drives.
  std::function<WebKitWebView*()> automation_view;
};

// Owned by the caller (one reference).
WebKitWebContext* create_web_context(const WebContextOptions& options);

}  // namespace ombrelin::shell
