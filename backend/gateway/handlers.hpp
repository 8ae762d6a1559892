#pragma once
// The terminal handlers behind the gateway's routes. Each is a plain
// function from what the server read to a reply; none throws, and none
// answers with a command error.

#include <string>
#include <string_view>

#include "gateway/http_types.hpp"

namespace ombrelin {
class Application;
}

namespace ombrelin::gateway {

// GET /iclock/cdata: registers the terminal and answers the option block.
GatewayReply handle_terminal_handshake(Application& app, const std::string& peer_ip, const QueryMap& query);
// POST /iclock/cdata: the attendance-log upload.
GatewayReply handle_attlog_upload(Application& app, const std::string& peer_ip, const QueryMap& query,
                                  std::string_view body);
// GET /iclock/getrequest: hands out the next queued command.
GatewayReply handle_command_poll(Application& app, const std::string& peer_ip, const QueryMap& query);
// POST /iclock/devicecmd: the results of commands handed out.
GatewayReply handle_command_result(Application& app, const std::string& peer_ip, const QueryMap& query,
                                    std::string_view body);
// GET /health
GatewayReply health_check();

// The handshake's option block for a serial; every line ends with LF.
std::string option_block(std::string_view serial);

}  // namespace ombrelin::gateway
