#include "camera_permission.hpp"

#include "assets.hpp"

namespace ombrelin::shell {

bool allow_media_request(bool video, bool audio, std::string_view page_uri) {
  // The QR reader needs pictures only; a microphone is never opened.
  return video && !audio && is_app_uri(page_uri);
}

}  // namespace ombrelin::shell
