/*
 * Turns the embedded app-config.json text into an AppConfig the first time app_config() is called.
 * A missing key, a value of the wrong type or malformed text aborts the program.
 */
#include "config/app_config.hpp"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

namespace ombrelin {
namespace embedded {
extern const std::string_view app_config_json;
}

namespace {

AppConfig parse_app_config() {
  try {
    const auto json = nlohmann::json::parse(embedded::app_config_json);
    const auto& updater = json.at("updater");
    const auto& endpoint = updater.at("endpoint");
    // The endpoint key must be present. A JSON null there becomes an empty optional.
    return AppConfig{
        json.at("defaultGatewayPort").get<uint16_t>(),
        UpdaterConfig{endpoint.is_null() ? std::nullopt : std::optional(endpoint.get<std::string>()),
                      updater.at("publicKey").get<std::string>()},
    };
  } catch (const std::exception& e) {
    // The text is fixed at build time: this only happens in a broken build.
    std::fprintf(stderr, "invalid app-config.json: %s\n", e.what());
    std::abort();
  }
}

}  // namespace

const AppConfig& app_config() {
  // Local statics are initialised once, even when threads race to the first call, so every caller
  // gets this same object.
  static const AppConfig config = parse_app_config();
  return config;
}

}  // namespace ombrelin
