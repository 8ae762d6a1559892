// The terminal's opening handshake.

#include "gateway/commands.hpp"
#include "gateway/handlers.hpp"
#include "gateway/request_text.hpp"
#include "terminals/terminal_acceptance.hpp"
#include "terminals/terminal_registry.hpp"

namespace ombrelin::gateway {

// The serial sits only in the first line; the option lines after it are the same for every
// terminal.
std::string option_block(std::string_view serial) {
  std::string block = "GET OPTION FROM: ";
  block += serial;
  block +=
      "\n"
      "ATTLOGStamp=None\n"
      "OPERLOGStamp=9999\n"
      "ATTPHOTOStamp=None\n"
      "ErrorDelay=30\n"
      "Delay=10\n"
      "TransTimes=00:00;14:05\n"
      "TransInterval=1\n"
      "TransFlag=TransData AttLog\n"
      "Realtime=1\n"
      "Encrypt=None\n";
  return block;
}

// Without a serial the terminal gets a bare "OK" and nothing is recorded. A database failure
// answers error_reply so that the terminal retries, and the seen event is emitted only once the
// device row has been touched.
GatewayReply handle_terminal_handshake(db::DbHandle& db, GatewayControl& control, EventSink& events,
                                       const std::string& peer_ip, const QueryMap& query) {
  const auto serial = serial_from_query(query);
  if (!serial) return text_reply("OK");
  bool is_new = false;
  try {
    auto conn = db.lock();
    db::StatementCache sql(*conn);
    // The connection lock is released at the end of the try block, before the event is emitted.
    is_new = terminals::touch_device(sql, *terminals::current_accepted(control, *conn), *serial, peer_ip);
  } catch (...) {
    return error_reply();
  }
  // Keys in byte order: the payload's keys are sorted.
  events.emit(kDeviceSeenEvent, nlohmann::ordered_json{{"isNew", is_new}, {"serial", *serial}});
  return text_reply(option_block(*serial));
}

shape::Shape device_seen_shape() {
  using namespace shape;
  return record("DeviceSeen", {{"isNew", boolean()}, {"serial", text()}});
}

}  // namespace ombrelin::gateway
