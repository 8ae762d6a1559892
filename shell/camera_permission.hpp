#pragma once
// Who may use the camera: our own pages, for video alone. Kept free of GTK so
// the rule can be tested on its own.

#include <string_view>

namespace ombrelin::shell {

// Whether a page at `page_uri` asking for these devices gets them.
bool allow_media_request(bool video, bool audio, std::string_view page_uri);

}  // namespace ombrelin::shell
