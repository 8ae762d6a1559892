#pragma once
// The configuration compiled into the program from app-config.json.

#include <cstdint>
#include <optional>
#include <string>

namespace ombrelin {

struct UpdaterConfig {
  // The update server's address with {{target}}, {{arch}} and
  // {{current_version}} to fill in; none: the program never looks for updates.
  std::optional<std::string> endpoint;
  // The minisign public key every update must be signed with, as base64 of
  // the key file's text.
  std::string public_key;
};

struct AppConfig {
  uint16_t default_gateway_port;
  UpdaterConfig updater;
};

// Parsed once, on first use; read-only afterwards.
const AppConfig& app_config();

inline constexpr const char* kAppVersion = OMBRELIN_VERSION;
// The program's id: the data folder's name and the exported archives' product.
inline constexpr const char* kAppId = "app.ombrelin.zorivar";
// The id of older versions, whose data folder is still honoured.
inline constexpr const char* kLegacyAppId = "app.ombrelin.offline";
inline constexpr const char* kAppName = "Ombrelin Zorivar";

}  // namespace ombrelin
