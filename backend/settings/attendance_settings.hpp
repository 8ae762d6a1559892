#pragma once
// The three attendance settings kept in app_meta: the only place that
// knows their keys. No reader fails: a missing, unreadable or malformed
// value gives the default.

#include <cstdint>

#include "db/sql.hpp"
#include "db/statement_cache.hpp"

namespace ombrelin {

// What the settings page lets anybody store, and what a restored file may
// hold.
inline constexpr int64_t kLowestGatewayPort = 1024;
inline constexpr int64_t kHighestGatewayPort = 65535;
inline constexpr int64_t kShortestRepeatWindowMinutes = 0;
inline constexpr int64_t kLongestRepeatWindowMinutes = 60;

// `gateway_port` as an unsigned 16-bit number ("+" accepted, no trimming),
// else the embedded default port.
uint16_t read_gateway_port(db::Connection& conn);
// `duplicate_scan_window_minutes` as a signed 64-bit number, else 2.
int64_t read_repeat_window(db::Connection& conn);
int64_t read_repeat_window(db::StatementCache& sql);
// `allow_manual_checkin`: false only for exactly "0".
bool manual_checkin_allowed(db::Connection& conn);

struct AttendanceSettings {
  int64_t gateway_port = 0;
  int64_t repeat_window_minutes = 0;
  bool manual_checkin = true;
};
// Stores all three; the caller checked them and holds the transaction.
void write_attendance_settings(db::Connection& conn, const AttendanceSettings& settings);

}  // namespace ombrelin
