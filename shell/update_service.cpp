/*
 * Runs the updater's check and install on a serial worker and answers each page call through its
 * PageReply. A check stores its offer under the mutex; an install needs a stored offer, copies it
 * under the same lock and refuses to start while another runs. Download progress reaches the
 * asking window through emit_.
 */
#include "update_service.hpp"

#include "core/error.hpp"

namespace ombrelin::shell {

UpdateService::UpdateService(UpdaterOptions options, Emit emit)
    : updater_(std::move(options)), emit_(std::move(emit)) {}

void UpdateService::check(const PageReply& reply) {
  // With no endpoint configured, the reply is null, just as when a check finds no update.
  if (!updater_.options().endpoint) {
    reply.ok(nullptr);
    return;
  }
  worker_.post([this, reply](std::stop_token stop) {
    try {
      auto offer = updater_.check(stop);
      const auto result = offer ? update_info_json(*offer, updater_.options().current_version)
                                : nlohmann::ordered_json(nullptr);
      {
        std::lock_guard lock(mutex_);
        // An empty result is stored too, so a check that finds nothing clears the earlier offer
        // and a later install is refused.
        offer_ = std::move(offer);
      }
      reply.ok(result);
    } catch (...) {
      reply.error(current_exception_as_app_error().display());
    }
  });
}

void UpdateService::download_and_install(const std::string& window, const PageReply& reply) {
  UpdateOffer offer;
  {
    std::lock_guard lock(mutex_);
    if (!offer_) {
      reply.error("There is no update to install. Check for updates first.");
      return;
    }
    if (installing_) {
      reply.error("The update is already being installed.");
      return;
    }
    // Tested and set under one lock, so two calls cannot both start; cleared once the job ends,
    // whether it succeeded or threw.
    installing_ = true;
    offer = *offer_;
  }
  worker_.post([this, window, reply, offer = std::move(offer)](std::stop_token stop) {
    try {
      updater_.download_and_install(
          offer, [&](const DownloadEvent& event) { emit_(window, kDownloadEvent, download_event_json(event)); },
          stop);
      reply.ok(nullptr);
    } catch (...) {
      reply.error(current_exception_as_app_error().display());
    }
    std::lock_guard lock(mutex_);
    installing_ = false;
  });
}

}  // namespace ombrelin::shell
