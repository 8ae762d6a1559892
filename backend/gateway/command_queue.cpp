// The terminal command queue as the terminals work it off: a poll hands out
// at most one command, a result closes the commands the terminal was handed.
// Commands reach only accepted terminals at their accepted address, and only
// such a terminal's report on a command it holds changes anything.

#include <chrono>
#include <vector>

#include "db/statement_cache.hpp"
#include "core/clock.hpp"
#include "gateway/command_results.hpp"
#include "gateway/commands.hpp"
#include "gateway/handlers.hpp"
#include "gateway/request_text.hpp"
#include "terminals/terminal_acceptance.hpp"
#include "terminals/terminal_registry.hpp"

namespace ombrelin::gateway {
namespace {

constexpr auto kReplyWindow = std::chrono::seconds(60);
constexpr int64_t kAttemptLimit = 5;

// The lowest id of a command the polling terminal (?1) may be handed now:
// one for it or for any terminal, never handed out, or handed out before
// the cut-off (?2) fewer than the limit (?3) times; NULL when there is none.
// Each branch is the first row of its part of idx_device_commands_terminal,
// so the choice costs the same however many commands wait.
constexpr std::string_view kNextEligible =
    "SELECT MIN(id) FROM (\n"
    "SELECT MIN(id) AS id FROM device_commands WHERE device_serial = ?1 AND status = 'PENDING'\n"
    "UNION ALL SELECT MIN(id) FROM device_commands WHERE device_serial IS NULL AND status = 'PENDING'\n"
    "UNION ALL SELECT MIN(id) FROM device_commands\n"
    "WHERE device_serial = ?1 AND status = 'SENT' AND sent_at < ?2 AND attempts < ?3\n"
    "UNION ALL SELECT MIN(id) FROM device_commands\n"
    "WHERE device_serial IS NULL AND status = 'SENT' AND sent_at < ?2 AND attempts < ?3)";
// A command handed out the limit (?2) times, the last before the cut-off
// (?3): it will not be answered any more.
constexpr std::string_view kUnanswered = "WHERE status = 'SENT' AND attempts >= ?2 AND sent_at < ?3";

struct PollClock {
  std::string now;
  std::string cutoff;
};

PollClock poll_clock() {
  const auto now = std::chrono::system_clock::now();
  return {utc_timestamp(now), utc_timestamp(now - kReplyWindow)};
}

bool admitted_quietly(GatewayControl& control, db::Connection& conn, const std::string& serial,
                      const std::string& peer_ip) {
  try {
    return !serial.empty() && terminals::current_accepted(control, conn)->is_accepted_contact(serial, peer_ip);
  } catch (...) {
    return false;
  }
}

// Notes the contact; its failure is ignored, as the poll goes on without it.
void touch_quietly(GatewayControl& control, db::Connection& conn, const std::string& serial,
                   const std::string& peer_ip) {
  try {
    db::StatementCache sql(conn);
    terminals::touch_device(sql, *terminals::current_accepted(control, conn), serial, peer_ip);
  } catch (...) {
  }
}

// Commands that will not be answered any more fail, for all terminals at
// once.
void expire_unanswered(db::StatementCache& sql, const PollClock& clock) {
  sql.execute("UPDATE device_commands SET status = 'FAILED', return_code = 'NO_REPLY', completed_at = ?1\n" +
                  std::string(kUnanswered),
              clock.now, kAttemptLimit, clock.cutoff);
}

std::string any_command(std::string_view where) {
  return "SELECT EXISTS(SELECT 1 FROM device_commands\n" + std::string(where) + ")";
}

std::string command_waits() { return "SELECT (" + std::string(kNextEligible) + ") IS NOT NULL"; }

}  // namespace

PollOutlook look_ahead_poll(db::DbHandle& db, GatewayControl& control, const std::string& serial,
                            const std::string& peer_ip) {
  try {
    auto conn = db.read();
    if (db::scalar_integer(*conn, "SELECT EXISTS(SELECT 1 FROM devices WHERE serial_number = ?1)", serial) == 0) {
      return PollOutlook{};
    }
    // What an unaccepted terminal's poll writes is its contact alone; so does
    // an accepted one's from another address, which waits to be accepted again.
    if (!terminals::current_accepted(control, *conn)->is_accepted_contact(serial, peer_ip)) return PollOutlook{false};
    const PollClock clock = poll_clock();
    const bool waiting = db::scalar_integer(*conn, command_waits(), serial, clock.cutoff, kAttemptLimit) != 0;
    const bool expiring =
        db::scalar_integer(*conn, any_command(kUnanswered), clock.now, kAttemptLimit, clock.cutoff) != 0;
    return PollOutlook{waiting || expiring};
  } catch (...) {
    return PollOutlook{};
  }
}

void note_poll(db::DbHandle& db, GatewayControl& control, const std::string& peer_ip, const std::string& serial) {
  auto conn = db.lock();
  touch_quietly(control, *conn, serial, peer_ip);
}

GatewayReply handle_command_poll(db::DbHandle& db, GatewayControl& control, const std::string& peer_ip,
                                 const QueryMap& query) {
  const auto serial = serial_from_query(query);
  if (!serial) return text_reply("OK");
  auto conn = db.lock();
  touch_quietly(control, *conn, *serial, peer_ip);
  if (!admitted_quietly(control, *conn, *serial, peer_ip)) return text_reply("OK");
  db::StatementCache sql(*conn);
  try {
    const PollClock clock = poll_clock();
    expire_unanswered(sql, clock);
    int64_t id = 0;
    std::string command;
    {
      auto row = sql.query_optional_row(
          "SELECT id, command_string FROM device_commands WHERE id = (" + std::string(kNextEligible) + ")", *serial,
          clock.cutoff, kAttemptLimit);
      if (!row) return text_reply("OK");
      id = db::integer(**row, 0);
      command = db::text(**row, 1);
    }
    sql.execute(
        "UPDATE device_commands SET status = 'SENT', sent_at = ?1, attempts = attempts + 1, device_serial = "
        "COALESCE(device_serial, ?2) WHERE id = ?3",
        now_timestamp(), *serial, id);
    return text_reply("C:" + std::to_string(id) + ":" + command);
  } catch (...) {
    // The terminal asks again at its next poll.
    return text_reply("OK");
  }
}

GatewayReply handle_command_result(db::DbHandle& db, GatewayControl& control, EventSink& events,
                                    const std::string& peer_ip, const QueryMap& query, std::string_view body) {
  const std::string serial = serial_from_query(query).value_or(std::string());
  const auto results = parse_command_results(utf8_lossy(body));
  std::vector<nlohmann::ordered_json> closed;
  {
    auto conn = db.lock();
    if (!admitted_quietly(control, *conn, serial, peer_ip)) return text_reply("OK");
    db::StatementCache sql(*conn);
    for (const CommandResult& result : results) {
      try {
        // A command's end and the fingerprint state it settles are stored
        // together.
        db::Transaction tx(*conn);
        const bool ok = result.return_code == "0";
        const std::string now = now_timestamp();
        // Only the terminal that was handed the command can close it.
        if (sql.execute("UPDATE device_commands SET status = ?1, return_code = ?2, completed_at = ?3 WHERE id = ?4 "
                        "AND status = 'SENT' AND device_serial = ?5",
                        ok ? "COMPLETED" : "FAILED", result.return_code, now, result.id, serial) == 0) {
          continue;
        }
        std::string type, device_user_id;
        {
          auto row = sql.query_optional_row("SELECT command_type, device_user_id FROM device_commands WHERE id = ?1",
                                            result.id);
          if (!row) continue;
          type = db::text(**row, 0);
          device_user_id = db::text(**row, 1);
        }
        if (type == "ENROLL_FP") {
          for (const char* table : {"biometric_mappings", "staff_device_users"}) {
            try {
              sql.execute(std::string("UPDATE ") + table +
                              " SET fingerprint_status = ?1, device_serial = COALESCE(device_serial, ?2), "
                              "updated_at = ?3 WHERE device_user_id = ?4",
                          ok ? "ENROLLED" : "FAILED", serial, now, device_user_id);
            } catch (...) {
            }
          }
        }
        tx.commit();
        // Keys in byte order: the payload's keys are sorted.
        closed.push_back({{"deviceUserId", device_user_id},
                          {"id", result.id},
                          {"ok", ok},
                          {"returnCode", result.return_code},
                          {"type", type}});
      } catch (...) {
        // One result's failure neither undoes nor stops the others.
      }
    }
  }
  for (const auto& payload : closed) events.emit(kDeviceCommandEvent, payload);
  return text_reply("OK");
}

shape::Shape device_command_shape() {
  using namespace shape;
  return record("CommandOutcome", {{"deviceUserId", text()},
                                   {"id", integer()},
                                   {"ok", boolean()},
                                   {"returnCode", text()},
                                   {"type", text()}});
}

}  // namespace ombrelin::gateway
