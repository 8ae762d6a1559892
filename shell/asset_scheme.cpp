/*
 * Serves requests for the app scheme from the embedded asset table. register_asset_scheme installs
 * serve as the scheme's handler and marks the scheme as secure and CORS-enabled in the context's
 * security manager. serve answers with the asset that the request's path names, or with a
 * plain-text 404 when the address lies outside the app origin or the path names no asset. Both
 * answers go through respond, which sets the status, the type and the same fixed headers.
 */
#include "asset_scheme.hpp"

#include <string>

#include "assets.hpp"

namespace ombrelin::shell {
namespace {

void respond(WebKitURISchemeRequest* request, guint status, std::string_view media_type, std::string_view body) {
  // The bytes live as long as the program: no copy.
  GInputStream* stream = g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
  // The response length is taken from the body, so it is known before any byte is read.
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  const std::string type(media_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // Every answer, a 404 included, carries the content-security policy, nosniff and no-store.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const std::string policy(kContentSecurityPolicy);
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request has been finished with the response, so this function's own references are
  // dropped.
  g_object_unref(response);
  g_object_unref(stream);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<Asset> asset;
  // The whole address is checked as well as the path, so an address outside the origin finds
  // nothing even if its path matches an asset.
  if (uri && is_app_uri(uri) && path) asset = find_asset(path);
  if (!asset) {
    respond(request, 404, "text/plain; charset=utf-8", "Not found");
    return;
  }
  respond(request, 200, asset->media_type, asset->bytes);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context) {
  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace ombrelin::shell
