#pragma once
// The gym's weekly opening hours, kept as one compact JSON text in app_meta.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/json_shape.hpp"
#include "db/sql.hpp"

namespace ombrelin::dashboard {

struct OpeningDay {
  uint8_t day = 0;  // 0 Sunday ... 6 Saturday
  std::string open;
  std::string close;
  bool closed = false;

  bool operator==(const OpeningDay&) const = default;
};

// Sunday 07:00-12:00, Monday to Saturday 06:00-22:00.
std::vector<OpeningDay> default_opening_week();

// Always seven entries: the stored week when it is usable, else the default.
// Never fails. The caller holds the database lock.
std::vector<OpeningDay> load_opening_hours(db::Connection& conn);

// Whether a stored text is a week save_opening_hours could have written:
// seven days, each once, with their times in order.
bool is_saved_week(const std::string& stored);

// One day from JSON (all four keys required); throws json_read::Mismatch.
OpeningDay read_opening_day(const nlohmann::json& value);

nlohmann::ordered_json to_json(const OpeningDay& day);
nlohmann::ordered_json to_json(const std::vector<OpeningDay>& week);
shape::Shape opening_day_shape();

}  // namespace ombrelin::dashboard
