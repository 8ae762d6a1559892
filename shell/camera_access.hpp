#pragma once
// The camera for our pages' QR reader: media streams on, camera requests
// granted by camera_permission.hpp and every other device request refused.
// Automation runs get WebKit's mock capture devices in place of a camera.

#include <webkit2/webkit2.h>

namespace ombrelin::shell {

void attach_camera_access(WebKitWebView* view, bool automation);

}  // namespace ombrelin::shell
