/*
 * Ties members and staff members to machine user numbers by keeping one mapping row per person and
 * queuing text commands in device_commands for a terminal to fetch. Each public operation looks up
 * the person and writes the mapping, the person's queued commands and an audit row inside one
 * transaction. Enrolment also picks an accepted terminal and keeps or draws a number from
 * device_user_seq. The Kind table turns a FingerprintTarget into the table and column names
 * spliced into the SQL, so one body serves both kinds of person. Linking re-runs the punch rule
 * over that number's unmatched punches, and is_queued_command_form rebuilds a command from the
 * builders here to tell whether stored text has exactly their form.
 */
#include "attendance/fingerprint_links.hpp"

#include <chrono>
#include <vector>

#include "core/unicode.hpp"
#include "attendance/punch_matching.hpp"
#include "db/gym.hpp"
#include "core/ids.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "db/meta.hpp"
#include "terminals/terminal_acceptance.hpp"
#include "terminals/terminal_registry.hpp"

namespace ombrelin::attendance {
namespace {

// Allocation gives up after this many drawn numbers in a row turn out to be taken.
constexpr int kAllocationTries = 10000;
// Passed to next_sequence with device_user_seq on every draw.
constexpr int64_t kFirstAllocatedNumber = 10001;

// What differs between the two kinds of person.
struct Kind {
  // These names are spliced into SQL text rather than bound, so they must stay the fixed literals
  // set in kind_of.
  const char* mapping_table;
  const char* key_column;  // in the mapping table and in device_commands
  const char* person_table;
  const char* not_found;
  const char* audit_entity;
};

// Function-local statics, so the returned reference stays valid after the call; every kind other
// than Member gets the staff names.
const Kind& kind_of(const FingerprintTarget& target) {
  static const Kind member{"biometric_mappings", "member_id", "members", "Member not found.", "member"};
  static const Kind staff{"staff_device_users", "user_id", "users", "Staff member not found.", "user"};
  return target.kind == FingerprintTarget::Kind::Member ? member : staff;
}

// The name is the one sent to the terminal in USERINFO; a missing id throws the kind's own
// not-found message.
std::string find_person_name(db::Connection& conn, const FingerprintTarget& target) {
  const Kind& kind = kind_of(target);
  auto row = db::query_optional_row(conn, std::string("SELECT full_name FROM ") + kind.person_table + " WHERE id = ?1",
                                    target.id);
  if (!row) throw AppError::msg(kind.not_found);
  return db::text(*row, 0);
}

// Only accepted terminals count: a handshake from anybody on the network
// must not make the choice ambiguous.
std::vector<terminals::DeviceRow> accepted_devices(db::Connection& conn) {
  // The accepted set is read once and each listed device is tested against it by serial.
  const auto accepted = terminals::accepted_terminals(conn);
  auto devices = terminals::list_devices(conn);
  std::erase_if(devices, [&](const terminals::DeviceRow& device) {
    return !accepted.is_accepted_serial(device.serial_number);
  });
  return devices;
}

// Terminals that made contact and wait, on the machines screen, for the
// owner's Accept: enrolment cannot use them yet, and "none has connected"
// would send the user to set up a machine that is set up right.
std::size_t waiting_terminals(db::Connection& conn) {
  // A device counts only if it is not accepted and waiting_address finds it waiting at this
  // moment.
  const auto accepted = terminals::accepted_terminals(conn);
  const auto now = std::chrono::system_clock::now();
  std::size_t waiting = 0;
  for (const auto& device : terminals::list_devices(conn)) {
    if (!accepted.is_accepted_serial(device.serial_number) &&
        terminals::waiting_address(device, accepted, now)) {
      ++waiting;
    }
  }
  return waiting;
}

// A named serial must be among the accepted devices, so a known but unaccepted terminal is refused
// too. With none named, exactly one accepted device is used; none throws a message chosen by the
// waiting count (one, several, zero); two or more ask the user to choose.
std::string choose_terminal(db::Connection& conn, const std::optional<std::string>& wanted) {
  const auto devices = accepted_devices(conn);
  // An empty serial counts as no choice at all.
  if (wanted && !wanted->empty()) {
    for (const auto& device : devices) {
      if (device.serial_number == *wanted) return device.serial_number;
    }
    throw AppError::msg("That fingerprint machine is not known.");
  }
  if (devices.empty()) {
    const std::size_t waiting = waiting_terminals(conn);
    if (waiting == 1) {
      throw AppError::msg(
          "The fingerprint machine is waiting to be accepted. Press Accept beside it on the Fingerprint screen, then "
          "try again.");
    }
    if (waiting > 1) {
      throw AppError::msg(
          "The fingerprint machines are waiting to be accepted. Press Accept beside the one to use on the Fingerprint "
          "screen, then try again.");
    }
    throw AppError::msg(
        "No fingerprint machine has connected yet. Point the machine's server address to this PC (see Devices) and "
        "try again.");
  }
  if (devices.size() > 1) throw AppError::msg("Choose which fingerprint machine to use.");
  return devices.front().serial_number;
}

std::optional<std::string> current_number(db::Connection& conn, const FingerprintTarget& target) {
  const Kind& kind = kind_of(target);
  auto row = db::query_optional_row(
      conn, std::string("SELECT device_user_id FROM ") + kind.mapping_table + " WHERE " + kind.key_column + " = ?1",
      target.id);
  if (!row) return std::nullopt;
  return db::text(*row, 0);
}

// Each try draws the next sequence value and checks it against both mapping tables, stored punches
// and the gateway's in-hand numbers. For example, if the draw gives 10001 but a device event
// already carries 10001, the loop draws again.
std::string allocate_device_user_id(db::Connection& conn, const ReceivedNumbers* received) {
  for (int attempt = 0; attempt < kAllocationTries; ++attempt) {
    const std::string number = std::to_string(next_sequence(conn, "device_user_seq", kFirstAllocatedNumber));
    // A number some terminal already reported punches for is never handed out.
    const bool taken = db::scalar_integer(conn,
                                          "SELECT EXISTS(SELECT 1 FROM biometric_mappings WHERE device_user_id = ?1) "
                                          "OR EXISTS(SELECT 1 FROM staff_device_users WHERE device_user_id = ?1) "
                                          "OR EXISTS(SELECT 1 FROM device_events WHERE device_user_id = ?1)",
                                          number) != 0;
    // Nor one a terminal has sent lines for that are not stored yet.
    if (!taken && !(received && received->contains(number))) return number;
  }
  throw AppError::msg("Could not allocate a machine user number.");
}

// Exactly one of member_id and user_id is set, by the target's kind; the serial may be empty.
void queue_device_command(db::Connection& conn, const std::optional<std::string>& serial, std::string_view number,
                          const FingerprintTarget& target, std::string_view type, std::string_view text) {
  const bool member = target.kind == FingerprintTarget::Kind::Member;
  const std::optional<std::string> member_id = member ? std::optional(target.id) : std::nullopt;
  const std::optional<std::string> user_id = member ? std::nullopt : std::optional(target.id);
  // The next id is one past the larger of the two; past the bound the data
  // would no longer restore.
  const int64_t last_id = db::scalar_integer(
      conn,
      "SELECT MAX(COALESCE((SELECT seq FROM sqlite_sequence WHERE name = 'device_commands'), 0), "
      "COALESCE((SELECT MAX(id) FROM device_commands), 0))");
  // The row is only inserted while the last id is below the bound, so the id it receives does not
  // pass kLargestDrawnNumber.
  if (last_id >= kLargestDrawnNumber) {
    throw AppError::msg(
        "No more commands can be queued for the fingerprint machines. Restore a backup or contact support.");
  }
  // Every queued command starts PENDING and stamped with the current time.
  db::execute(conn,
              "INSERT INTO device_commands(device_serial, device_user_id, member_id, user_id, command_type, "
              "command_string, status, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'PENDING', ?7)",
              serial, number, member_id, user_id, type, text, now_timestamp());
}

// Only PENDING and SENT rows are cancelled and stamped completed; finished rows keep their status.
void cancel_person_commands(db::Connection& conn, const FingerprintTarget& target) {
  db::execute(conn,
              std::string("UPDATE device_commands SET status = 'CANCELLED', completed_at = ?1 WHERE ") +
                  kind_of(target).key_column + " = ?2 AND status IN ('PENDING','SENT')",
              now_timestamp(), target.id);
}

// Removes the person's mapping row only; the machine user number itself is left in device_events.
void delete_mapping(db::Connection& conn, const FingerprintTarget& target) {
  const Kind& kind = kind_of(target);
  db::execute(conn, std::string("DELETE FROM ") + kind.mapping_table + " WHERE " + kind.key_column + " = ?1",
              target.id);
}

// A holder that is the same person is no conflict, so re-linking one's own number passes. Members
// are searched before staff, and the first name found is answered.
std::optional<std::string> find_link_conflict(db::Connection& conn, std::string_view number,
                                              const FingerprintTarget& target) {
  const bool member = target.kind == FingerprintTarget::Kind::Member;
  // For a member every staff holder is someone else, and the reverse.
  auto holder = db::query_optional_row(conn,
                                       "SELECT m.full_name FROM biometric_mappings b JOIN members m ON m.id = "
                                       "b.member_id WHERE b.device_user_id = ?1 AND b.member_id != ?2",
                                       number, member ? target.id : std::string());
  if (holder) return db::text(*holder, 0);
  holder = db::query_optional_row(conn,
                                  "SELECT u.full_name FROM staff_device_users s JOIN users u ON u.id = s.user_id "
                                  "WHERE s.device_user_id = ?1 AND s.user_id != ?2",
                                  number, member ? std::string() : target.id);
  if (holder) return db::text(*holder, 0);
  return std::nullopt;
}

// Takes the largest serial as text among the number's events, not the latest; with no events MAX
// gives NULL and the answer is empty.
std::optional<std::string> last_device_serial(db::Connection& conn, std::string_view number) {
  auto row = db::query_row(conn, "SELECT MAX(device_serial) FROM device_events WHERE device_user_id = ?1", number);
  return db::opt_text(row, 0);
}

// Punches the terminal delivered before anyone held the number; no events.
int64_t rematch_unknown_punches(db::Connection& conn, std::string_view number) {
  // Made on the caller's connection, so the punches it records fall inside the link's transaction.
  db::StatementCache sql(conn);
  // Runs after the new mapping is inserted, so the owner resolves to the person just linked; an
  // Unknown owner leaves every punch untouched.
  const DeviceUser owner = resolve_device_user(sql, number);
  if (owner.kind == DeviceUser::Kind::Unknown) return 0;
  std::vector<RawPunch> punches;
  {
    // The rows are read into a vector and the statement is closed before mark_device_event changes
    // those same rows.
    auto rows = db::statement(conn,
                              "SELECT id, device_serial, scanned_at FROM device_events WHERE device_user_id = ?1 AND "
                              "match_status = 'UNKNOWN_USER' ORDER BY scanned_at",
                              number);
    while (rows.executeStep()) punches.push_back({db::text(rows, 0), db::text(rows, 1), db::text(rows, 2)});
  }
  int64_t counted = 0;
  for (const RawPunch& punch : punches) {
    const PunchOutcome outcome = apply_punch_rule(sql, owner, punch);
    mark_device_event(sql, punch.id, outcome.match_status, outcome.attendance_id);
    // Every punch is marked with its outcome, but only MATCHED ones add to the count.
    if (outcome.match_status == "MATCHED") ++counted;
  }
  return counted;
}

}  // namespace

nlohmann::ordered_json to_json(const EnrollResult& result) {
  return {{"deviceUserId", result.device_user_id}, {"deviceSerial", result.device_serial}};
}

// Example: "  A12 " gives "A12"; "A-12" and any 25-character entry give nothing.
std::optional<std::string> clean_device_user_id(std::string_view typed) {
  std::string number = trim_text(typed);
  if (number.empty() || number.size() > kMaxDeviceUserIdLength) return std::nullopt;
  for (char c : number) {
    if (!unicode::is_ascii_alnum(c)) return std::nullopt;
  }
  return number;
}

// Each byte outside the kept set becomes a space, so a multi-byte letter becomes several spaces.
// Example: "José O'Neil" maps to "Jos  O Neil" and then reads "Jos O Neil".
std::string userinfo_command(std::string_view number, std::string_view full_name) {
  std::string mapped;
  for (char c : full_name) {
    const bool kept = unicode::is_ascii_alnum(c) || c == ' ' || c == '-' || c == '.';
    mapped.push_back(kept ? c : ' ');
  }
  std::string name;
  std::size_t at = 0;
  // Joins the words with single spaces, dropping runs of spaces and any at either end.
  while (at < mapped.size()) {
    const auto start = mapped.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    const auto end = mapped.find(' ', start);
    if (!name.empty()) name.push_back(' ');
    name.append(mapped, start, end == std::string::npos ? std::string::npos : end - start);
    at = end == std::string::npos ? mapped.size() : end;
  }
  // The cut counts bytes and may end on a space, which the next line trims.
  if (name.size() > 24) name.resize(24);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // Fields are separated by tabs, which is what is_queued_command_form splits on.
  std::string command = "DATA UPDATE USERINFO PIN=";
  command.append(number);
  command += "\tName=" + name + "\tPri=0";
  return command;
}

std::string enroll_command(std::string_view number) {
  return "ENROLL_FP PIN=" + std::string(number) + "\tFID=1\tRETRY=3\tOVERWRITE=1";
}

std::string delete_user_command(std::string_view number) { return "DATA DELETE USERINFO PIN=" + std::string(number); }

// The number must already be in its cleaned form. For USERINFO the name is read back and the
// command rebuilt: "Jos O Neil" rebuilds identically, while a stored "Jos  O" rebuilds as "Jos O"
// and is refused.
bool is_queued_command_form(std::string_view command_type, std::string_view number, std::string_view command) {
  if (clean_device_user_id(number) != number) return false;
  if (command_type == "ENROLL_FP") return command == enroll_command(number);
  if (command_type == "DELETE_USER") return command == delete_user_command(number);
  if (command_type != "USERINFO") return false;
  // The name is already cut down: cutting it again changes nothing.
  constexpr std::string_view kNameField = "\tName=";
  const std::size_t name_at = command.find(kNameField);
  if (name_at == std::string_view::npos) return false;
  // The name runs to the next tab or, if there is none, to the end of the text.
  const std::size_t name_end = command.find('\t', name_at + kNameField.size());
  const std::string_view name = command.substr(name_at + kNameField.size(), name_end == std::string_view::npos
                                                                               ? std::string_view::npos
                                                                               : name_end - name_at - kNameField.size());
  return command == userinfo_command(number, name);
}

// The person and terminal are checked before the transaction opens. A person with a mapping keeps
// their number, with status set back to PENDING and the new serial; otherwise a fresh number is
// drawn and a PENDING row inserted.
EnrollResult enroll_fingerprint_for(db::Connection& conn, const std::string& actor_id, const FingerprintTarget& target,
                                    const std::optional<std::string>& device_serial, const ReceivedNumbers* received) {
  require_setup(conn);
  const std::string full_name = find_person_name(conn, target);
  const std::string serial = choose_terminal(conn, device_serial);
  const Kind& kind = kind_of(target);

  db::Transaction tx(conn);
  const TenantBranch gym = current_tenant_branch(conn);
  const std::string now = now_timestamp();
  std::string number;
  if (auto existing = current_number(conn, target)) {
    number = *existing;
    db::execute(conn,
                std::string("UPDATE ") + kind.mapping_table +
                    " SET fingerprint_status = 'PENDING', device_serial = ?1, updated_at = ?2 WHERE " +
                    kind.key_column + " = ?3",
                serial, now, target.id);
  } else {
    number = allocate_device_user_id(conn, received);
    db::execute(conn,
                std::string("INSERT INTO ") + kind.mapping_table + "(id, tenant_id, branch_id, " + kind.key_column +
                    ", device_user_id, device_serial, fingerprint_status, created_at, updated_at) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'PENDING', ?7, ?7)",
                new_id(), gym.tenant_id, gym.branch_id, target.id, number, serial, now);
  }
  // Cancels before queuing, so only the older commands are cancelled and the two new ones stay
  // pending.
  cancel_person_commands(conn, target);
  // USERINFO first: the terminal creates or renames the user before it asks
  // for the finger.
  queue_device_command(conn, serial, number, target, "USERINFO", userinfo_command(number, full_name));
  queue_device_command(conn, serial, number, target, "ENROLL_FP", enroll_command(number));
  write_audit(conn, actor_id, "ENROLL_FINGERPRINT", kind.audit_entity, target.id, number);
  tx.commit();
  return EnrollResult{number, serial};
}

// The person and the conflict are checked before the transaction; the new row records the serial
// of the number's past events, or none.
int64_t link_fingerprint_for(db::Connection& conn, const std::string& actor_id, const FingerprintTarget& target,
                             std::string_view number) {
  require_setup(conn);
  find_person_name(conn, target);
  if (auto holder = find_link_conflict(conn, number, target)) {
    throw AppError::msg("Machine user " + std::string(number) + " is already linked to " + *holder + ".");
  }
  const Kind& kind = kind_of(target);
  db::Transaction tx(conn);
  const TenantBranch gym = current_tenant_branch(conn);
  const auto serial = last_device_serial(conn, number);
  const std::string now = now_timestamp();
  // The old mapping goes first, so the person is left with a single row, holding the typed number.
  delete_mapping(conn, target);
  db::execute(conn,
              std::string("INSERT INTO ") + kind.mapping_table + "(id, tenant_id, branch_id, " + kind.key_column +
                  ", device_user_id, device_serial, fingerprint_status, created_at, updated_at) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'LINKED', ?7, ?7)",
              new_id(), gym.tenant_id, gym.branch_id, target.id, number, serial, now);
  // Runs after the insert so the new owner resolves; its count is the link's answer.
  const int64_t counted = rematch_unknown_punches(conn, number);
  write_audit(conn, actor_id, "LINK_FINGERPRINT", kind.audit_entity, target.id, std::string(number));
  tx.commit();
  return counted;
}

// The mapping is read inside the transaction; without one the call throws before anything is
// changed.
void remove_fingerprint_for(db::Connection& conn, const std::string& actor_id, const FingerprintTarget& target,
                            bool delete_from_device) {
  const Kind& kind = kind_of(target);
  db::Transaction tx(conn);
  auto row = db::query_optional_row(conn,
                                    std::string("SELECT device_user_id, device_serial FROM ") + kind.mapping_table +
                                        " WHERE " + kind.key_column + " = ?1",
                                    target.id);
  if (!row) throw AppError::msg("No fingerprint is linked.");
  const std::string number = db::text(*row, 0);
  const auto serial = db::opt_text(*row, 1);
  // Cancelling comes before queuing, so the DELETE_USER command just queued stays pending.
  cancel_person_commands(conn, target);
  if (delete_from_device) {
    // Without a known terminal the first one that polls takes it.
    queue_device_command(conn, serial, number, target, "DELETE_USER", delete_user_command(number));
  }
  delete_mapping(conn, target);
  write_audit(conn, actor_id, "REMOVE_FINGERPRINT", kind.audit_entity, target.id, number);
  tx.commit();
}

// The record's fields match the keys that to_json writes.
shape::Shape enroll_result_shape() {
  using namespace shape;
  return record("EnrollResult", {{"deviceUserId", text()}, {"deviceSerial", text()}});
}

}  // namespace ombrelin::attendance
