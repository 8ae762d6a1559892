#include "gateway/routes.hpp"

#include <array>
#include <cctype>
#include <string_view>

#include "gateway/handlers.hpp"
#include "gateway/request_text.hpp"

namespace ombrelin::gateway {
namespace {

enum class Route { Handshake, Upload, Poll, Result, Health };

struct RouteEntry {
  std::string_view path;
  std::string_view method;
  Route route;
};

constexpr std::array<RouteEntry, 9> kRoutes = {{
    {"/iclock/cdata", "GET", Route::Handshake},
    {"/iclock/cdata.aspx", "GET", Route::Handshake},
    {"/iclock/cdata", "POST", Route::Upload},
    {"/iclock/cdata.aspx", "POST", Route::Upload},
    {"/iclock/getrequest", "GET", Route::Poll},
    {"/iclock/getrequest.aspx", "GET", Route::Poll},
    {"/iclock/devicecmd", "POST", Route::Result},
    {"/iclock/devicecmd.aspx", "POST", Route::Result},
    {"/health", "GET", Route::Health},
}};

GatewayReply empty_reply(unsigned status) { return GatewayReply{status, {}, false}; }

// Refused before any handler runs, so such a serial is never stored.
GatewayReply bad_serial_reply() { return GatewayReply{400, "Invalid serial number", true}; }

// The path and query of an origin-form target; an absolute-form one (as sent
// through a proxy) loses its scheme and host.
std::string_view origin_form(std::string_view target) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.size() < scheme.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
      same = same && std::tolower(static_cast<unsigned char>(target[i])) == scheme[i];
    }
    if (!same) continue;
    const auto path = target.find_first_of("/?", scheme.size());
    if (path == std::string_view::npos) return "/";
    return target.substr(path);
  }
  return target;
}

}  // namespace

GatewayReply route_request(Application& app, const GatewayRequest& request) {
  const std::string_view target = origin_form(request.target);
  const auto question = target.find('?');
  const std::string_view path = target.substr(0, question);
  const std::string_view query_text =
      question == std::string_view::npos ? std::string_view() : target.substr(question + 1);

  bool path_known = false;
  for (const auto& entry : kRoutes) {
    if (entry.path != path) continue;
    path_known = true;
    if (entry.method != request.method) continue;
    if (entry.route == Route::Health) return health_check();
    try {
      const QueryMap query = decode_query(query_text);
      if (const auto serial = serial_from_query(query); serial && !is_well_formed_serial(*serial)) {
        return bad_serial_reply();
      }
      switch (entry.route) {
        case Route::Health: return health_check();
        case Route::Handshake: return handle_terminal_handshake(app, request.peer_ip, query);
        case Route::Upload: return handle_attlog_upload(app, request.peer_ip, query, request.body);
        case Route::Poll: return handle_command_poll(app, request.peer_ip, query);
        case Route::Result: return handle_command_result(app, request.peer_ip, query, request.body);
      }
    } catch (...) {
      // Handlers answer for themselves; whatever still escapes asks the
      // terminal to try again.
      return error_reply();
    }
  }
  return empty_reply(path_known ? 405 : 404);
}

GatewayReply health_check() { return text_reply("OK"); }

}  // namespace ombrelin::gateway
