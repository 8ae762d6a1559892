// Opening hours: the shared reader, and the two commands that show and
// replace the week.

#include "dashboard/opening_hours.hpp"

#include <algorithm>
#include <array>

#include "state/app_state.hpp"
#include "core/json_read.hpp"
#include "dashboard/commands.hpp"
#include "core/clock.hpp"
#include "db/meta.hpp"

namespace ombrelin::dashboard {

using nlohmann::json;

// Seven entries in day order from 0, the same order save_opening_hours stores after sorting; none
// is marked closed.
std::vector<OpeningDay> default_opening_week() {
  std::vector<OpeningDay> week{{0, "07:00", "12:00", false}};
  for (uint8_t day = 1; day <= 6; ++day) week.push_back({day, "06:00", "22:00", false});
  return week;
}

OpeningDay read_opening_day(const json& value) {
  json_read::ObjectReader r(value, "OpeningDay");
  OpeningDay day;
  // The bound 0 to 255 only keeps the cast to uint8_t lossless; a day such as 9 passes here and is
  // refused later by check_week, which also checks the time texts read below.
  day.day = static_cast<uint8_t>(json_read::integer_in(r.required("day"), 0, 255, "u8"));
  day.open = r.text("open");
  day.close = r.text("close");
  day.closed = r.boolean("closed");
  return day;
}

namespace {

std::vector<OpeningDay> read_opening_days_list(const json& value) {
  // A non-array fails at once, and any bad item throws from read_opening_day, so a list is read
  // whole or not at all.
  if (!value.is_array()) json_read::invalid_type(value, "a sequence");
  std::vector<OpeningDay> days;
  days.reserve(value.size());
  for (const auto& item : value) days.push_back(read_opening_day(item));
  return days;
}

// Turns every parse or shape failure into none and refuses any count but seven; days and times are
// not checked here.
std::optional<std::vector<OpeningDay>> parse_stored_week(const std::string& text) {
  try {
    auto days = read_opening_days_list(json::parse(text));
    if (days.size() != 7) return std::nullopt;
    return days;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Entries are checked in the order given; the first fault decides the message.
void check_week(const std::vector<OpeningDay>& days) {
  // Indexed by day; the test d.day > 6 runs before seen[d.day], so the array is never read past
  // index 6.
  std::array<bool, 7> seen{};
  for (const auto& d : days) {
    if (d.day > 6 || seen[d.day]) throw AppError::msg("Each day of the week must appear once.");
    seen[d.day] = true;
    if (!parse_time_of_day(d.open) || !parse_time_of_day(d.close)) throw AppError::msg("Use times like 06:00.");
    // Fixed-width times sort as text in time order.
    if (!d.closed && !(d.open < d.close)) throw AppError::msg("Closing time must be after opening time.");
  }
  // The loop alone lets a short list through: an empty list passes it and fails here, as does a
  // list of six distinct days.
  if (std::find(seen.begin(), seen.end(), false) != seen.end()) {
    throw AppError::msg("Set hours for all seven days.");
  }
}

}  // namespace

// The week is not put through check_week here: a seven-entry text that parses is returned as
// stored, and anything else gives the default.
std::vector<OpeningDay> load_opening_hours(db::Connection& conn) {
  std::optional<std::string> stored;
  try {
    stored = read_app_meta(conn, "opening_hours");
  } catch (const std::exception&) {
    // An unreadable store shows the default week, like an unusable value.
  }
  if (stored) {
    if (auto week = parse_stored_week(*stored)) return std::move(*week);
  }
  return default_opening_week();
}

bool is_saved_week(const std::string& stored) {
  // False for text that does not parse into seven days, and false for any week check_week refuses.
  const auto week = parse_stored_week(stored);
  if (!week) return false;
  try {
    check_week(*week);
  } catch (const AppError&) {
    return false;
  }
  return true;
}

// ordered_json keeps the keys in this order in both the stored and the returned text.
nlohmann::ordered_json to_json(const OpeningDay& day) {
  return {{"day", day.day}, {"open", day.open}, {"close", day.close}, {"closed", day.closed}};
}

nlohmann::ordered_json to_json(const std::vector<OpeningDay>& week) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& day : week) list.push_back(to_json(day));
  return list;
}

std::any read_opening_days(const json& value) { return read_opening_days_list(value); }

Result get_opening_hours_command(CommandContext& ctx) {
  auto conn = ctx.state().db->read();
  return to_json(load_opening_hours(*conn));
}

Result save_opening_hours_command(CommandContext& ctx) {
  auto days = ctx.args.record<std::vector<OpeningDay>>("days");
  // Checked before sorting and before the writer is taken, so a refused week never waits for or
  // holds the lock.
  check_week(days);
  // check_week has made each day appear exactly once, so the sort only puts entries in day order:
  // days given as 3, 0, 6 and so on are stored as 0 to 6.
  std::stable_sort(days.begin(), days.end(), [](const auto& a, const auto& b) { return a.day < b.day; });
  const std::string stored = to_json(days).dump();

  auto conn = ctx.state().db->lock();
  // The week and its audit row are stored together or not at all.
  db::Transaction tx(*conn);
  set_app_meta(*conn, "opening_hours", stored);
  write_audit(*conn, ctx.actor().id, "UPDATE", "settings", std::nullopt, std::string("opening hours"));
  // Without this commit, the transaction's destructor rolls back both writes when either one
  // throws.
  tx.commit();
  return nullptr;
}

shape::Shape opening_day_shape() {
  using namespace shape;
  return record("OpeningDay", {{"day", integer()}, {"open", text()}, {"close", text()}, {"closed", boolean()}});
}

shape::Shape opening_days_shape() { return shape::array_of(opening_day_shape()); }

}  // namespace ombrelin::dashboard
