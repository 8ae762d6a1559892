/*
 * Reads and writes the three attendance settings kept as text values in app_meta. Every reader
 * goes through read_quietly, which turns any std::exception from read_app_meta into an absent
 * value, so each reader falls back to its default; the writer stores each value as decimal text
 * under the same key.
 */
#include "settings/attendance_settings.hpp"

#include <limits>
#include <optional>
#include <string>

#include "config/app_config.hpp"
#include "db/meta.hpp"

namespace ombrelin {
namespace {

// A template so the Connection and StatementCache overloads of read_repeat_window share it.
template <class Db>
std::optional<std::string> read_quietly(Db& db, const char* key) {
  try {
    return read_app_meta(db, key);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// An absent or unparsable value gives 2; a parsed value is returned without a range check, so "90"
// gives 90.
int64_t repeat_window_of(const std::optional<std::string>& value) {
  if (value) {
    if (auto minutes = parse_i64(*value)) return *minutes;
  }
  return 2;
}

}  // namespace

uint16_t read_gateway_port(db::Connection& conn) {
  auto value = read_quietly(conn, "gateway_port");
  // The '-' test turns away "-0", which would parse as 0; "8080" gives 8080, "70000" and "" the
  // default.
  if (value && !value->empty() && value->front() != '-') {
    if (auto port = parse_i64(*value); port && *port >= 0 && *port <= std::numeric_limits<uint16_t>::max()) {
      return static_cast<uint16_t>(*port);
    }
  }
  return app_config().default_gateway_port;
}

int64_t read_repeat_window(db::Connection& conn) {
  return repeat_window_of(read_quietly(conn, "duplicate_scan_window_minutes"));
}

int64_t read_repeat_window(db::StatementCache& sql) {
  return repeat_window_of(read_quietly(sql, "duplicate_scan_window_minutes"));
}

bool manual_checkin_allowed(db::Connection& conn) {
  auto value = read_quietly(conn, "allow_manual_checkin");
  // Anything but exactly "0", including an absent value or "false", allows manual check-in.
  return !(value && *value == "0");
}

void write_attendance_settings(db::Connection& conn, const AttendanceSettings& settings) {
  set_app_meta(conn, "gateway_port", std::to_string(settings.gateway_port));
  set_app_meta(conn, "duplicate_scan_window_minutes", std::to_string(settings.repeat_window_minutes));
  set_app_meta(conn, "allow_manual_checkin", settings.manual_checkin ? "1" : "0");
}

}  // namespace ombrelin
