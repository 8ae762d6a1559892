#pragma once
// The gateway's routes: method and path to handler. Anything else is 404 (no
// such path) or 405 (another method), both with an empty body.

#include "gateway/http_types.hpp"

namespace ombrelin {
class Application;
}

namespace ombrelin::gateway {

GatewayReply route_request(Application& app, const GatewayRequest& request);

}  // namespace ombrelin::gateway
