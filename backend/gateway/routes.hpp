#pragma once
// The gateway's routes: method and path to handler. Anything else is 404 (no
// such path) or 405 (another method), both with an empty body.
//
// The network threads never wait for the database: /health answers at
// once, the handlers that write run on the writer's thread, and a poll asks
// a read connection first (most polls need nothing more).

#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>

#include "gateway/http_types.hpp"
#include "gateway/services.hpp"

namespace ombrelin::gateway {

// `request` must outlive the answer.
boost::asio::awaitable<GatewayReply> answer_request(const GatewayServices& gw, const GatewayRequest& request);

// Whether the server is to read the request's body, decided from its line
// and headers without the database: only an upload or a result that speaks
// for an accepted terminal at its bound address uses one. Every other
// request is answered as it would be, but its body is never read, parsed or
// handed to the writer.
bool reads_body(GatewayControl& control, std::string_view method, std::string_view target,
                const std::string& peer_ip);

}  // namespace ombrelin::gateway
