#pragma once
// What the gateway's server hands a terminal handler and what it sends back.

#include <map>
#include <string>

namespace ombrelin::gateway {

// The query of a request, decoded as a URL-encoded form; a key given twice
// keeps its last value.
using QueryMap = std::map<std::string, std::string>;

struct GatewayRequest {
  std::string method;   // "GET", "POST", ...
  std::string target;   // path and query as sent
  std::string peer_ip;  // without the port
  std::string body;     // raw bytes
  // False when the server left the body unread: the routes answer such a
  // request from its line and headers alone.
  bool body_read = true;
};

struct GatewayReply {
  unsigned status = 200;
  std::string body;
  // Handler answers are plain text; the server's own 404 and 405 carry no
  // type and no body.
  bool plain_text = true;
};

inline GatewayReply text_reply(std::string text) { return GatewayReply{200, std::move(text), true}; }

// The failure reply: the terminal keeps what it sent and tries again.
inline GatewayReply error_reply() { return GatewayReply{503, "ERROR", true}; }

}  // namespace ombrelin::gateway
