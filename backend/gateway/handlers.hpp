#pragma once
// The terminal handlers behind the gateway's routes. Each is a plain
// function from what the server read to a reply; none throws, and none
// answers with a command error. They block on the database: the routes run
// them off the network threads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "gateway/attlog_records.hpp"
#include "gateway/http_types.hpp"
#include "state/event_sink.hpp"
#include "state/gateway_control.hpp"

namespace ombrelin::gateway {

// GET /iclock/cdata: registers the terminal and answers the option block.
// The handlers go by the accepted terminals that `control` holds.
GatewayReply handle_terminal_handshake(db::DbHandle& db, GatewayControl& control, EventSink& events,
                                       const std::string& peer_ip, const QueryMap& query);
// POST /iclock/cdata: the attendance-log upload, stored in steps of at most
// kLinesPerStep lines, each step its own transaction on the writer, so that
// the writer's other work (a desk check-in, a new member) waits at most
// about one step. The terminal is answered "OK" only once every line is
// stored; a failed step answers the failure reply, and what the steps
// before it stored stays (a resend skips it). A step that finds the data
// replaced since the upload began (a restore ran between steps) stores
// nothing and answers the failure reply, so the whole batch comes again.
class AttlogUpload {
 public:
  // What a desk call may wait for. At 250 lines, a step of linked members'
  // punches held the writer up to half a second on a busy machine, and a
  // desk check-in behind it went past its half-second goal.
  static constexpr std::size_t kLinesPerStep = 100;
  // A step ends early once a desk call waits for the writer, but only after
  // these many lines: the upload goes on however busy the desk is.
  static constexpr std::size_t kFewestLinesPerStep = 10;

  // `calls_waiting`, when given, tells whether a desk call waits for the
  // writer's thread (see UploadBarrier::calls_waiting).
  AttlogUpload(db::DbHandle& db, GatewayControl& control, EventSink& events, std::string peer_ip,
               const QueryMap& query, std::string_view body, std::function<bool()> calls_waiting = {});

  // Runs the next step, blocking on the writer; the reply once the upload
  // is done, none while lines are left. Each step takes the writer's lock
  // and lets it go, so work queued on the writer's thread in the meantime
  // runs before the next step is asked for.
  std::optional<GatewayReply> next_step();
  // Whether it takes more than one step: only such an upload holds back the
  // checkpoints its commits would ask for, and has the log copied itself.
  bool stepped() const { return records_.size() > kLinesPerStep; }

 private:
  // Notes the terminal as seen and checks it may upload.
  std::optional<GatewayReply> start();
  // Stores the next lines and announces them once committed.
  std::optional<GatewayReply> store_next_lines();

  db::DbHandle& db_;
  GatewayControl& control_;
  EventSink& events_;
  const std::string peer_ip_;
  const std::optional<std::string> serial_;
  const bool attlog_;
  std::vector<AttlogRecord> records_;
  bool started_ = false;
  // The data the upload began on (see DbHandle::replacements).
  uint64_t data_ = 0;
  std::function<bool()> calls_waiting_;
  std::size_t next_ = 0;  // the first line no step has stored yet
  // From the first of several steps to the last, or to the upload's end.
  std::optional<db::DbHandle::CheckpointHold> checkpoint_hold_;
};
// GET /iclock/getrequest: hands out the next queued command.
GatewayReply handle_command_poll(db::DbHandle& db, GatewayControl& control, const std::string& peer_ip,
                                 const QueryMap& query);

// A poll's first look, on a read connection. Most polls hand out nothing
// and change nothing but the terminal's last contact: those are answered
// "OK" at once and leave note_poll to the writer. The others (a command
// waits, an unanswered one is due to expire, the terminal is new, or the
// read failed) run in full on the writer before they answer.
struct PollOutlook {
  bool needs_writer = true;
};
PollOutlook look_ahead_poll(db::DbHandle& db, GatewayControl& control, const std::string& serial,
                            const std::string& peer_ip);
// A contact answered before it was noted (a poll that handed out nothing,
// an upload from a terminal nobody accepted): its time and address, or a new
// row. A failure is ignored, as in the poll itself.
void note_poll(db::DbHandle& db, GatewayControl& control, const std::string& peer_ip, const std::string& serial);

// POST /iclock/devicecmd: the results of commands handed out.
GatewayReply handle_command_result(db::DbHandle& db, GatewayControl& control, EventSink& events,
                                    const std::string& peer_ip, const QueryMap& query, std::string_view body);
// GET /health
GatewayReply health_check();

// The handshake's option block for a serial; every line ends with LF.
std::string option_block(std::string_view serial);

}  // namespace ombrelin::gateway
