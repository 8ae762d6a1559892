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
    auto json = nlohmann::json::parse(embedded::app_config_json);
    return AppConfig{json.at("defaultGatewayPort").get<uint16_t>()};
  } catch (const std::exception& e) {
    // The text is fixed at build time: this only happens in a broken build.
    std::fprintf(stderr, "invalid app-config.json: %s\n", e.what());
    std::abort();
  }
}

}  // namespace

const AppConfig& app_config() {
  static const AppConfig config = parse_app_config();
  return config;
}

}  // namespace ombrelin
