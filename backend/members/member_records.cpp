// Registering and editing members, their status, photo and card code. Each
// change is written together with its audit row, or not at all.

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/json_read.hpp"
#include "state/app_state.hpp"
#include "db/gym.hpp"
#include "core/ids.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "db/meta.hpp"
#include "attendance/card_code.hpp"
#include "members/commands.hpp"
#include "members/member_input.hpp"
#include "members/member_rules.hpp"

namespace ombrelin::members {
namespace {

// The exact, case-sensitive values set_member_status_command accepts; a new member always starts
// as ACTIVE.
constexpr std::array<std::string_view, 3> kStatuses = {"ACTIVE", "SUSPENDED", "INACTIVE"};

// The width is a minimum, not a cap: sequence 7 gives "M-0007" and 12345 gives "M-12345". 32 bytes
// hold the prefix and any long long.
std::string member_number(int64_t sequence) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "M-%04lld", static_cast<long long>(sequence));
  return buffer;
}

// Every member audit row names the entity type "member" and the acting user from the context;
// details are optional.
void write_member_audit(db::Connection& conn, const CommandContext& ctx, std::string_view action,
                        const std::string& member_id, const std::optional<std::string>& details = std::nullopt) {
  write_audit(conn, ctx.actor().id, action, "member", member_id, details);
}

}  // namespace

// Only fullName is a required key; every other key may be absent, and an absent id makes
// save_member_command create. The MemberInput goes back out as std::any, which save_member_command
// reads with args.record<MemberInput>.
std::any read_member_input(const nlohmann::json& value) {
  json_read::ObjectReader r(value, "MemberInput");
  MemberInput input;
  input.id = r.opt_text("id");
  input.full_name = r.text("fullName");
  input.email = r.opt_text("email");
  input.phone = r.opt_text("phone");
  input.gender = r.opt_text("gender");
  input.date_of_birth = r.opt_text("dateOfBirth");
  input.address = r.opt_text("address");
  input.emergency_contact = r.opt_text("emergencyContact");
  input.notes = r.opt_text("notes");
  input.joined_at = r.opt_text("joinedAt");
  return input;
}

Result save_member_command(CommandContext& ctx) {
  const auto& input = ctx.args.record<MemberInput>("input");
  // Texts are trimmed and emptied to none first, so the limits, the phone check and the stored row
  // all see the same values.
  const std::string full_name = trim_text(input.full_name);
  const auto email = clean_optional_text(input.email);
  const auto phone = clean_optional_text(input.phone);
  const auto gender = clean_optional_text(input.gender);
  const auto date_of_birth = clean_optional_text(input.date_of_birth);
  const auto address = clean_optional_text(input.address);
  const auto emergency_contact = clean_optional_text(input.emergency_contact);
  const auto notes = clean_optional_text(input.notes);
  const auto sent_join_date = clean_optional_text(input.joined_at);
  auto conn = ctx.state().db->lock();
  db::Transaction tx(*conn);
  // A gym not set up yet says so before anything about the form.
  require_setup(*conn);
  // The join date is checked as sent; when none is sent, the default filled in below is not
  // checked.
  check_member_fields({full_name, email, phone, gender, date_of_birth, address, emergency_contact, notes,
                       sent_join_date});
  const std::string joined_at = sent_join_date.value_or(local_today());

  // The member's own id is excluded, so an edit that keeps its number passes; on creation there is
  // no id, and any other holder refuses it. The message names the holder.
  if (phone) {
    if (auto holder = phone_holder(*conn, *phone, input.id)) {
      throw AppError::msg(*holder + " already uses this phone number.");
    }
  }

  // One timestamp serves created_at and updated_at on creation (?15 twice) and updated_at on an
  // edit.
  const std::string now = now_timestamp();

  if (!input.id) {
    const auto gym = current_tenant_branch(*conn);
    const std::string id = new_id();
    // The counter advances in the same transaction: a failed creation gives
    // its number back, and no member ever held it.
    const std::string number = member_number(next_sequence(*conn, "member_seq", 1));
    db::execute(*conn,
                "INSERT INTO members(id, tenant_id, branch_id, member_code, full_name, email, phone, gender, "
                "date_of_birth, address, emergency_contact, notes, status, joined_at, created_by, created_at, "
                "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 'ACTIVE', ?13, ?14, ?15, ?15)",
                id, gym.tenant_id, gym.branch_id, number, full_name, email, phone, gender, date_of_birth, address,
                emergency_contact, notes, joined_at, ctx.actor().id, now);
    // The card code and the audit row share the creation's transaction; the audit details carry
    // the new member number.
    attendance::issue_card_code(*conn, id);
    write_member_audit(*conn, ctx, "CREATE", id, number);
    tx.commit();
    return id;
  }

  // An edit never touches status, member_code, photo or the card code; those have commands of
  // their own. No row changed means the id is unknown, and throwing before commit writes nothing.
  const int changed = db::execute(*conn,
                                  "UPDATE members SET full_name = ?1, email = ?2, phone = ?3, gender = ?4, "
                                  "date_of_birth = ?5, address = ?6, emergency_contact = ?7, notes = ?8, "
                                  "joined_at = ?9, updated_at = ?10 WHERE id = ?11",
                                  full_name, email, phone, gender, date_of_birth, address, emergency_contact, notes,
                                  joined_at, now, *input.id);
  if (changed == 0) throw AppError::msg("Member not found.");
  write_member_audit(*conn, ctx, "UPDATE", *input.id);
  tx.commit();
  return *input.id;
}

// The status is checked before taking the lock, so a bad value never waits on the database.
Result set_member_status_command(CommandContext& ctx) {
  const std::string id = ctx.args.text("id");
  const std::string status = ctx.args.text("status");
  if (std::find(kStatuses.begin(), kStatuses.end(), status) == kStatuses.end()) {
    throw AppError::msg("Invalid status.");
  }
  auto conn = ctx.state().db->lock();
  db::Transaction tx(*conn);
  if (db::execute(*conn, "UPDATE members SET status = ?1, updated_at = ?2 WHERE id = ?3", status, now_timestamp(),
                  id) == 0) {
    throw AppError::msg("Member not found.");
  }
  write_member_audit(*conn, ctx, "CHANGE_STATUS", id, status);
  tx.commit();
  return nullptr;
}

// An absent photo binds null and clears the stored one, and the audit action names which of the
// two happened. The photo is checked before the lock.
Result set_member_photo_command(CommandContext& ctx) {
  const std::string id = ctx.args.text("id");
  const auto photo = ctx.args.opt_text("photo");
  if (photo) check_member_photo(*photo);
  auto conn = ctx.state().db->lock();
  db::Transaction tx(*conn);
  if (db::execute(*conn, "UPDATE members SET photo = ?1, updated_at = ?2 WHERE id = ?3", photo, now_timestamp(), id) ==
      0) {
    throw AppError::msg("Member not found.");
  }
  write_member_audit(*conn, ctx, photo ? "SET_PHOTO" : "REMOVE_PHOTO", id);
  tx.commit();
  return nullptr;
}

// Returns the new code to the caller; the audit row records the reissue without the code itself.
Result reissue_member_card_command(CommandContext& ctx) {
  const std::string id = ctx.args.text("id");
  auto conn = ctx.state().db->lock();
  db::Transaction tx(*conn);
  // The card code is not part of the editable record: updated_at stays.
  std::string code = attendance::issue_card_code(*conn, id);
  write_member_audit(*conn, ctx, "REISSUE_CARD", id);
  tx.commit();
  return code;
}

// The keys of read_member_input: fullName is required, and every other key is optional and may be
// null.
shape::Shape member_input_shape() {
  using namespace shape;
  return record("MemberInput", {opt("id", nullable(text())),
                                {"fullName", text()},
                                opt("email", nullable(text())),
                                opt("phone", nullable(text())),
                                opt("gender", nullable(text())),
                                opt("dateOfBirth", nullable(text())),
                                opt("address", nullable(text())),
                                opt("emergencyContact", nullable(text())),
                                opt("notes", nullable(text())),
                                opt("joinedAt", nullable(text()))});
}

}  // namespace ombrelin::members
