/*
 * Turns an attendance-log upload body into records: the body is split on newlines, and each line
 * is trimmed and read as user, tab, time. A line that fails any check is dropped, and the others
 * keep their order.
 */
#include "gateway/attlog_records.hpp"

#include <algorithm>

#include "attendance/fingerprint_links.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"

namespace ombrelin::gateway {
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
  // Only the field up to the next tab is the time: in "12\t<time>\t1\t0" the time is the second
  // field, and the rest stays only in raw_line.
  const std::string time_field = trim_text(rest.substr(0, rest.find('\t')));
  const auto scanned_at = parse_terminal_time(time_field);
  if (!scanned_at) return std::nullopt;
  return AttlogRecord{std::move(*user), format_wall_time(*scanned_at), std::move(raw)};
}

std::vector<AttlogRecord> parse_attlog_records(std::string_view body) {
  std::vector<AttlogRecord> records;
  // One slot per newline, plus one for a last line without a newline.
  records.reserve(static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n')) + 1);
  for (std::string_view line : split_text(body, '\n')) {
    if (auto record = parse_attlog_line(line)) records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace ombrelin::gateway
