#pragma once
// The terminal handlers behind the gateway's routes. Each is a plain
// function from what the server read to a reply; none throws, and none
// answers with a command error. They block on the database: the routes run
// them off the network threads.

#include <string>
#include <string_view>

#include "db/database.hpp"
#include "gateway/http_types.hpp"
#include "state/event_sink.hpp"

namespace ombrelin::gateway {

// GET /iclock/cdata: registers the terminal and answers the option block.
GatewayReply handle_terminal_handshake(db::DbHandle& db, EventSink& events, const std::string& peer_ip, const QueryMap& query);
// POST /iclock/cdata: the attendance-log upload.
GatewayReply handle_attlog_upload(db::DbHandle& db, EventSink& events, const std::string& peer_ip,
                                  const QueryMap& query, std::string_view body);
// GET /iclock/getrequest: hands out the next queued command.
GatewayReply handle_command_poll(db::DbHandle& db, const std::string& peer_ip, const QueryMap& query);

// A poll's first look, on a read connection. Most polls hand out nothing
// and change nothing but the terminal's last contact: those are answered
// "OK" at once and leave note_poll to the writer. The others (a command
// waits, an unanswered one is due to expire, the terminal is new, or the
// read failed) run in full on the writer before they answer.
struct PollOutlook {
  bool needs_writer = true;
};
PollOutlook look_ahead_poll(db::DbHandle& db, const std::string& serial, const std::string& peer_ip);
// A contact answered before it was noted (a poll that handed out nothing,
// an upload from a terminal nobody accepted): its time and address, or a new
// row. A failure is ignored, as in the poll itself.
void note_poll(db::DbHandle& db, const std::string& peer_ip, const std::string& serial);

// POST /iclock/devicecmd: the results of commands handed out.
GatewayReply handle_command_result(db::DbHandle& db, EventSink& events, const std::string& peer_ip,
                                    const QueryMap& query, std::string_view body);
// GET /health
GatewayReply health_check();

// The handshake's option block for a serial; every line ends with LF.
std::string option_block(std::string_view serial);

}  // namespace ombrelin::gateway
