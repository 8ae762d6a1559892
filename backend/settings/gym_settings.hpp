#pragma once
// The gym's settings as `update_settings` receives them.

#include <cstdint>
#include <optional>
#include <string>

namespace ombrelin::settings {

struct GymSettings {
  std::string gym_name;
  std::optional<std::string> owner_name;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> address;
  std::string currency;  // read for the record's shape; never stored
  std::string branch_name;
  std::string timezone;
  uint16_t gateway_port = 0;
  int64_t duplicate_window_minutes = 0;
  bool allow_manual_checkin = true;
};

}  // namespace ombrelin::settings
