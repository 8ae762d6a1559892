#include "gateway/attlog_records.hpp"

#include <chrono>
#include <cstdio>

#include "attendance/fingerprint_links.hpp"
#include "db/helpers.hpp"

namespace ombrelin::gateway {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Splits at every `separator`.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

std::optional<unsigned> parse_year(std::string_view text) {
  if (text.size() != 4) return std::nullopt;
  unsigned year = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    year = year * 10 + static_cast<unsigned>(c - '0');
  }
  if (year < 2000 || year > 2100) return std::nullopt;
  return year;
}

std::optional<std::string> parse_time_field(std::string_view field) {
  auto split_at = field.find(' ');
  if (split_at == std::string_view::npos) split_at = field.find('T');
  if (split_at == std::string_view::npos) return std::nullopt;

  const auto date = split(field.substr(0, split_at), '-');
  if (date.size() != 3) return std::nullopt;
  const auto year = parse_year(date[0]);
  const auto month = parse_two_digits(date[1], 1, 12);
  if (!year || !month) return std::nullopt;
  const auto day = parse_two_digits(date[2], 1, 31);
  if (!day) return std::nullopt;
  const std::chrono::year_month_day calendar_day{std::chrono::year{static_cast<int>(*year)}, std::chrono::month{*month},
                                                 std::chrono::day{*day}};
  if (!calendar_day.ok()) return std::nullopt;

  const auto time = split(field.substr(split_at + 1), ':');
  if (time.size() != 2 && time.size() != 3) return std::nullopt;
  const auto hour = parse_two_digits(time[0], 0, 23);
  const auto minute = parse_two_digits(time[1], 0, 59);
  const auto second = time.size() == 3 ? parse_two_digits(time[2], 0, 59) : std::optional<unsigned>(0);
  if (!hour || !minute || !second) return std::nullopt;

  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02uT%02u:%02u:%02u", *year, *month, *day, *hour, *minute, *second);
  return std::string(buffer);
}

}  // namespace

std::optional<unsigned> parse_two_digits(std::string_view text, unsigned lowest, unsigned highest) {
  if (text.size() != 2 || !is_ascii_digit(text[0]) || !is_ascii_digit(text[1])) return std::nullopt;
  const unsigned value = static_cast<unsigned>(text[0] - '0') * 10 + static_cast<unsigned>(text[1] - '0');
  if (value < lowest || value > highest) return std::nullopt;
  return value;
}

std::optional<AttlogRecord> parse_attlog_line(std::string_view line) {
  std::string raw = trim_text(line);
  if (raw.empty()) return std::nullopt;
  const std::string_view text = raw;
  const auto tab = text.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;

  // The machine user number rule of the fingerprint links.
  auto user = attendance::clean_device_user_id(text.substr(0, tab));
  if (!user) return std::nullopt;

  const std::string_view rest = text.substr(tab + 1);
  const std::string time_field = trim_text(rest.substr(0, rest.find('\t')));
  auto scanned_at = parse_time_field(time_field);
  if (!scanned_at) return std::nullopt;
  return AttlogRecord{std::move(*user), std::move(*scanned_at), std::move(raw)};
}

std::vector<AttlogRecord> parse_attlog_records(std::string_view body) {
  std::vector<AttlogRecord> records;
  for (std::string_view line : split(body, '\n')) {
    if (auto record = parse_attlog_line(line)) records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace ombrelin::gateway
