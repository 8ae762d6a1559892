/*
 * Turns on media streams for a web view and answers its permission requests. A user-media request
 * is allowed or denied by allow_media_request, from the devices it asks for and the view's current
 * address. Any other kind of request is left to WebKit.
 */
#include "camera_access.hpp"

#include "camera_permission.hpp"

namespace ombrelin::shell {
namespace {

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;  // the engine's own answer
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  // A view with no address yet passes an empty string, which is_app_uri rejects, so the request is
  // denied.
  const char* uri = webkit_web_view_get_uri(view);
  if (allow_media_request(webkit_user_media_permission_is_for_video_device(media),
                          webkit_user_media_permission_is_for_audio_device(media), uri ? uri : "")) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  // Returning TRUE tells WebKit this request has been answered here.
  return TRUE;
}

}  // namespace

void attach_camera_access(WebKitWebView* view, bool automation) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // Automation runs have no camera of their own: WebKit's mock one stands in.
  if (automation) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
}

}  // namespace ombrelin::shell
