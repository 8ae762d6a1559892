#pragma once
// The pages' updater operations: "check" and "downloadAndInstall". Network
// work runs on a worker thread; the download's progress goes to the asking
// window's page as "updater://download" events while the call runs.

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "page_channel.hpp"
#include "serial_worker.hpp"
#include "updater/updater.hpp"

namespace ombrelin::shell {

inline constexpr std::string_view kDownloadEvent = "updater://download";

class UpdateService {
 public:
  // Sends one event to one window's page; callable from any thread.
  using Emit = std::function<void(const std::string& window, std::string_view event,
                                  const nlohmann::ordered_json& payload)>;

  UpdateService(UpdaterOptions options, Emit emit);

  void check(const PageReply& reply);
  // Installs what the last check offered.
  void download_and_install(const std::string& window, const PageReply& reply);

 private:
  Updater updater_;
  Emit emit_;
  std::mutex mutex_;
  std::optional<UpdateOffer> offer_;
  bool installing_ = false;
  // Last: it joins its thread before the rest goes.
  SerialWorker worker_;
};

}  // namespace ombrelin::shell
