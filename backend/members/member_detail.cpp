// The read side of the member records: the members list and everything the
// member profile shows.

#include <array>

#include "attendance/attendance_rows.hpp"
#include "core/clock.hpp"
#include "core/text_limits.hpp"
#include "attendance/card_code.hpp"
#include "members/commands.hpp"
#include "members/member_rows.hpp"
#include "payments/payment_rows.hpp"
#include "state/app_state.hpp"
#include "state/list_answer.hpp"

namespace ombrelin::members {
namespace {

// Caps on how many payments and visits the member profile lists.
constexpr int64_t kDetailPayments = 200;
constexpr int64_t kDetailVisits = 50;

// Every plan of the member, cancelled ones too, latest start first.
nlohmann::ordered_json subscription_rows(db::Connection& conn, const std::string& member_id) {
  // package_id is read as optional, so packageId is null when the plan has no package id; price is
  // read as a real number.
  auto s = db::statement(conn,
                         "SELECT id, package_id, package_name, price, currency, start_date, end_date, status, "
                         "created_at FROM member_subscriptions WHERE member_id = ?1 ORDER BY start_date DESC",
                         member_id);
  auto rows = nlohmann::ordered_json::array();
  while (s.executeStep()) {
    rows.push_back({{"id", db::text(s, 0)},
                    {"packageId", json_or_null(db::opt_text(s, 1))},
                    {"packageName", db::text(s, 2)},
                    {"price", db::real(s, 3)},
                    {"currency", db::text(s, 4)},
                    {"startDate", db::text(s, 5)},
                    {"endDate", db::text(s, 6)},
                    {"status", db::text(s, 7)},
                    {"createdAt", db::text(s, 8)}});
  }
  return rows;
}

}  // namespace

// The filter comes from optional arguments. The search is checked for length before any lock is
// taken, and today is taken once so whichever form answer_text_or_objects builds judges dates the
// same way.
Result list_members_command(CommandContext& ctx) {
  MemberFilter filter{ctx.args.opt_text("search"), ctx.args.opt_text("status"), ctx.args.opt_text("plan"),
                      ctx.args.opt_integer("limit")};
  // Past every field it could match, and short of what SQLite's LIKE takes.
  if (filter.search) limit_length(*filter.search, kSearchLimit, "the search");
  // Both lambdas capture conn by reference, so the read lease has to outlive the call to
  // answer_text_or_objects.
  auto conn = ctx.state().db->read();
  const std::string today = local_today();
  return answer_text_or_objects(
      ctx, [&] { return member_list_text(*conn, filter, today); },
      [&] { return member_rows_json(list_member_rows(*conn, filter, today)); });
}

// Gathers the profile from the read lease: the member row, seven profile columns, the plans, and
// the latest payments and visits. An unknown id throws before anything else is read.
Result get_member_command(CommandContext& ctx) {
  const std::string id = ctx.args.text("id");
  auto conn = ctx.state().db->read();
  auto member = find_member_row(*conn, id, local_today());
  if (!member) throw AppError::msg("Member not found.");

  // Indexed in SELECT order: 0 gender, 1 date_of_birth, 2 address, 3 emergency_contact, 4 notes, 5
  // photo, 6 card_code.
  std::array<std::optional<std::string>, 7> profile;
  {
    auto row = db::query_row(*conn,
                             "SELECT gender, date_of_birth, address, emergency_contact, notes, photo, card_code "
                             "FROM members WHERE id = ?1",
                             id);
    for (int i = 0; i < 7; ++i) profile[i] = db::opt_text(row, i);
  }
  // Every member gets a code when created; one who somehow has none gets it
  // now, from the writer (this read's snapshot will not show it).
  const std::string card_code =
      profile[6] ? *profile[6] : attendance::card_code_or_issue(*ctx.state().db->lock(), id);

  // The payments list is limited to kDetailPayments (200) for this member and the attendance list
  // to kDetailVisits (50).
  return {{"member", to_json(*member)},
          {"gender", json_or_null(profile[0])},
          {"dateOfBirth", json_or_null(profile[1])},
          {"address", json_or_null(profile[2])},
          {"emergencyContact", json_or_null(profile[3])},
          {"notes", json_or_null(profile[4])},
          {"photo", json_or_null(profile[5])},
          {"cardCode", card_code},
          {"subscriptions", subscription_rows(*conn, id)},
          {"payments", payments::serialize_payment_rows(payments::query_payments(
                           *conn, {.member_id = id, .status = {}, .from = {}, .to = {}, .limit = kDetailPayments}))},
          {"attendance", attendance::serialize_attendance_rows(
                             attendance::query_attendance_rows(*conn, std::nullopt, std::nullopt, id, kDetailVisits))}};
}

// The same row shape as a single member in get_member_result.
shape::Shape list_members_result() { return shape::array_of(member_row_shape()); }

// A plan's status is limited to ACTIVE or CANCELLED, matching the statuses subscription_rows can
// return unfiltered.
shape::Shape get_member_result() {
  using namespace shape;
  const Shape plan = record("SubscriptionRow", {{"id", text()},
                                                {"packageId", nullable(text())},
                                                {"packageName", text()},
                                                {"price", number()},
                                                {"currency", text()},
                                                {"startDate", text()},
                                                {"endDate", text()},
                                                {"status", one_of({"ACTIVE", "CANCELLED"})},
                                                {"createdAt", text()}});
  return record("MemberDetail", {{"member", member_row_shape()},
                                 {"gender", nullable(text())},
                                 {"dateOfBirth", nullable(text())},
                                 {"address", nullable(text())},
                                 {"emergencyContact", nullable(text())},
                                 {"notes", nullable(text())},
                                 {"photo", nullable(text())},
                                 {"cardCode", text()},
                                 {"subscriptions", array_of(plan)},
                                 {"payments", array_of(payments::payment_row_shape())},
                                 {"attendance", array_of(attendance::attendance_row_shape())}});
}

}  // namespace ombrelin::members
