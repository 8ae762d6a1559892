// The terminal command queue as the terminals work it off.

#include "app/application.hpp"
#include "gateway/handlers.hpp"
#include "gateway/request_text.hpp"
#include "gateway/terminal_registry.hpp"

namespace ombrelin::gateway {

GatewayReply handle_command_poll(Application& app, const std::string& peer_ip, const QueryMap& query) {
  const auto serial = serial_from_query(query);
  if (!serial) return text_reply("OK");
  try {
    auto conn = app.state().db->lock();
    db::StatementCache sql(*conn);
    touch_device(sql, *serial, peer_ip);
  } catch (...) {
  }
  return text_reply("OK");
}

GatewayReply handle_command_result(Application&, const QueryMap&, std::string_view) { return text_reply("OK"); }

}  // namespace ombrelin::gateway
