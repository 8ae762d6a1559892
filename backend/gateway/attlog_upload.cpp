// A terminal's attendance-log upload: every new line stored as a raw punch,
// matched and recorded, a bounded number of lines per transaction; one event
// per new line after the commit that stored it. A line is keyed by the hash
// of serial and line, so a batch sent again after a lost reply or a failed
// step is absorbed: what a step committed is skipped, the rest is stored.

#include <memory>
#include <vector>

#include "db/statement_cache.hpp"
#include "core/crypto.hpp"
#include "attendance/member_attendance.hpp"
#include "attendance/punch_event.hpp"
#include "attendance/punch_matching.hpp"
#include "core/clock.hpp"
#include "gateway/attlog_records.hpp"
#include "gateway/handlers.hpp"
#include "gateway/request_text.hpp"
#include "terminals/terminal_acceptance.hpp"
#include "terminals/terminal_registry.hpp"

namespace ombrelin::gateway {
namespace {

using attendance::DeviceUser;
using attendance::PunchEvent;

// CHECKED_IN, DUPLICATE, STAFF or UNKNOWN_USER.
std::string event_kind(const DeviceUser& owner, const attendance::PunchOutcome& outcome) {
  switch (owner.kind) {
    case DeviceUser::Kind::Member: return outcome.match_status == "DUPLICATE" ? "DUPLICATE" : "CHECKED_IN";
    case DeviceUser::Kind::Staff: return "STAFF";
    case DeviceUser::Kind::Unknown: break;
  }
  return "UNKNOWN_USER";
}

// A stored line's event, waiting for the commit. A backlog from a terminal
// is mostly numbers of nobody, whose event is their line alone; only a line
// of a member or a staff member keeps the person's details. A whole event
// for every line, in one growing list, took a fifth of a large upload.
struct NewLine {
  const AttlogRecord* record;
  std::unique_ptr<PunchEvent> matched;  // none: a number of nobody
};

// What every event of a line carries.
PunchEvent line_event(const AttlogRecord& record, std::string kind) {
  PunchEvent event;
  event.kind = std::move(kind);
  event.scanned_at = record.scanned_at;
  event.method = "FINGERPRINT";
  event.device_user_id = record.device_user_id;
  return event;
}

// Records what the line means and stores it with that outcome; none when it
// was stored before. Checking first and writing the raw punch once, with its
// outcome, spares an update of every new row.
std::optional<NewLine> store_punch(db::StatementCache& sql, const std::string& serial, const AttlogRecord& record) {
  const std::string id = crypto::sha256_hex(serial + "\n" + record.raw_line);
  if (sql.scalar_integer("SELECT EXISTS(SELECT 1 FROM device_events WHERE id = ?1)", id) != 0) return std::nullopt;

  NewLine line{&record, nullptr};
  const DeviceUser owner = attendance::resolve_device_user(sql, record.device_user_id);
  if (owner.kind != DeviceUser::Kind::Unknown) {
    line.matched = std::make_unique<PunchEvent>(line_event(record, ""));
    PunchEvent& event = *line.matched;
    if (owner.kind == DeviceUser::Kind::Member) {
      auto summary = attendance::member_summary(sql, owner.id);
      event.member_id = owner.id;
      event.member_name = std::move(summary.full_name);
      event.member_code = std::move(summary.member_code);
      event.plan_end = std::move(summary.plan_end);
    } else {
      event.staff_user_id = owner.id;
      event.staff_name = owner.full_name;
    }
  }
  auto outcome = attendance::apply_punch_rule(sql, owner, {id, serial, record.scanned_at});
  sql.execute(
      "INSERT INTO device_events(id, device_serial, device_user_id, scanned_at, raw_line, received_at, match_status, "
      "attendance_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      id, serial, record.device_user_id, record.scanned_at, record.raw_line, now_timestamp(), outcome.match_status,
      outcome.attendance_id);
  if (line.matched) {
    line.matched->kind = event_kind(owner, outcome);
    line.matched->access_status = std::move(outcome.access_status);
  }
  return line;
}

// Sends the events of lines a step has committed, in the order of the lines.
void emit_new_lines(EventSink& events, const std::vector<NewLine>& new_lines) {
  for (const NewLine& line : new_lines) {
    if (line.matched) {
      attendance::emit_punch(events, *line.matched);
    } else {
      attendance::emit_punch(events, line_event(*line.record, "UNKNOWN_USER"));
    }
  }
}

}  // namespace

AttlogUpload::AttlogUpload(db::DbHandle& db, GatewayControl& control, EventSink& events, std::string peer_ip,
                           const QueryMap& query, std::string_view body, std::function<bool()> calls_waiting)
    : db_(db), control_(control), events_(events), peer_ip_(std::move(peer_ip)), serial_(serial_from_query(query)),
      attlog_(is_attlog_table(query)), calls_waiting_(std::move(calls_waiting)) {
  // Read before the writer is taken: the other terminals and the commands
  // need not wait for it.
  if (serial_ && attlog_) records_ = parse_attlog_records(utf8_lossy(body));
}

std::optional<GatewayReply> AttlogUpload::next_step() {
  if (!serial_) return text_reply("OK");
  if (!started_) return start();
  return store_next_lines();
}

std::optional<GatewayReply> AttlogUpload::start() {
  started_ = true;
  auto conn = db_.lock();
  std::shared_ptr<const terminals::AcceptedList> accepted;
  try {
    accepted = terminals::current_accepted(control_, *conn);
    db::StatementCache sql(*conn);
    terminals::touch_device(sql, *accepted, *serial_, peer_ip_);
  } catch (...) {
    // Being noted as seen is not worth losing the punches over.
  }
  if (!attlog_) return text_reply("OK");
  data_ = db_.replacements();
  // Nothing from a terminal nobody accepted (or from another address than
  // the accepted one) is stored; the failure reply makes it keep its logs
  // until it is accepted.
  if (!accepted || !accepted->is_accepted_contact(*serial_, peer_ip_)) return error_reply();
  return std::nullopt;
}

std::optional<GatewayReply> AttlogUpload::store_next_lines() {
  const std::size_t end = std::min(records_.size(), next_ + kLinesPerStep);
  std::size_t stored_to = next_;
  std::vector<NewLine> new_lines;
  {
    auto conn = db_.lock();
    if (db_.replacements() != data_) {
      // A restore replaced the data between two steps: what the steps
      // before stored is gone with it. The terminal, asked to send again,
      // sends the whole batch into the data now in place.
      checkpoint_hold_.reset();
      return error_reply();
    }
    try {
      // A checkpoint costs a sync of the database file. Asked for whenever
      // the log reaches 1,000 pages, 250-line steps had one running every
      // few steps and took three times as long as in one transaction; so
      // while the steps run, commits ask for none (neither the steps nor the
      // calls let in between them) and the gateway has the log copied
      // between two steps once it has grown enough (see routes.cpp).
      if (next_ == 0 && stepped()) checkpoint_hold_.emplace(db_);
      db::StatementCache sql(*conn);
      db::Transaction tx(*conn);
      new_lines.reserve(end - next_);
      for (; stored_to < end; ++stored_to) {
        // A desk call waiting goes before the rest of the step.
        if (stored_to - next_ >= kFewestLinesPerStep && calls_waiting_ && calls_waiting_()) break;
        if (auto line = store_punch(sql, *serial_, records_[stored_to])) new_lines.push_back(std::move(*line));
      }
      tx.commit();
    } catch (...) {
      // The steps before stay stored and announced: the terminal sends the
      // whole batch again, and only this step's lines and those after it
      // are new then.
      checkpoint_hold_.reset();
      return error_reply();
    }
    if (stored_to == records_.size()) checkpoint_hold_.reset();
  }
  next_ = stored_to;
  emit_new_lines(events_, new_lines);
  if (next_ < records_.size()) return std::nullopt;
  return text_reply("OK");
}

}  // namespace ombrelin::gateway
