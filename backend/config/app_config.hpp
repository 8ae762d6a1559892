#pragma once
// The configuration compiled into the program from app-config.json.

#include <cstdint>

namespace ombrelin {

struct AppConfig {
  uint16_t default_gateway_port;
};

// Parsed once, on first use; read-only afterwards.
const AppConfig& app_config();

inline constexpr const char* kAppVersion = OMBRELIN_VERSION;
inline constexpr const char* kAppName = "Ombrelin Zorivar";

}  // namespace ombrelin
