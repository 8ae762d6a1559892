#pragma once
// The gateway's routes: method and path to handler. Anything else is 404 (no
// such path) or 405 (another method), both with an empty body.
//
// The network threads never wait for the database: /health answers at
// once, the handlers that write run on the writer's thread, and a poll asks
// a read connection first (most polls need nothing more).

#include <boost/asio/awaitable.hpp>

#include "gateway/http_types.hpp"
#include "gateway/services.hpp"

namespace ombrelin::gateway {

// `request` must outlive the answer.
boost::asio::awaitable<GatewayReply> answer_request(const GatewayServices& gw, const GatewayRequest& request);

}  // namespace ombrelin::gateway
