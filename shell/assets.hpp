#pragma once
// The interface build, linked into the program: every page, script, style,
// font and image, looked up by its path under the app:// origin.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ombrelin::shell {

struct Asset {
  std::string_view path;  // "/index.html", "/assets/index-1a2b.js"
  std::string_view media_type;
  std::string_view bytes;
};

// Every file of the interface build (generated at build time).
std::span<const Asset> embedded_assets();

// The asset a request path names; "/" is the main page. Nothing outside the
// table is ever served, so ".." or an unknown name finds nothing.
std::optional<Asset> find_asset(std::string_view request_path);

// The content-security policy sent with every response of our scheme.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; connect-src 'self'";

// Our pages' origin and its scheme.
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";

// Whether an address lies inside our own pages' origin.
bool is_app_uri(std::string_view uri);

}  // namespace ombrelin::shell
