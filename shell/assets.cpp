/*
 * Finds an embedded asset by exact path, reading an empty path or "/" as "/index.html", and tells
 * whether an address lies inside the app origin.
 */
#include "assets.hpp"

namespace ombrelin::shell {

std::optional<Asset> find_asset(std::string_view request_path) {
  if (request_path.empty() || request_path == "/") request_path = "/index.html";
  for (const Asset& asset : embedded_assets()) {
    if (asset.path == request_path) return asset;
  }
  return std::nullopt;
}

bool is_app_uri(std::string_view uri) {
  // The origin must end right there: "app://localhost.evil/" is another host.
  if (!uri.starts_with(kAppOrigin)) return false;
  const std::string_view rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace ombrelin::shell
