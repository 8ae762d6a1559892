#pragma once
// Tying members and staff members to machine user numbers: enrolment on a
// terminal, linking a number read off a terminal, and removal. One body per
// operation serves both kinds of person; each runs in one transaction on
// the connection its caller holds locked.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_shape.hpp"
#include "db/sql.hpp"
#include "state/received_numbers.hpp"

namespace ombrelin::attendance {

struct FingerprintTarget {
  enum class Kind { Member, Staff };
  Kind kind;
  std::string id;  // members.id or users.id
};

struct EnrollResult {
  std::string device_user_id;
  std::string device_serial;
};
// {deviceUserId, deviceSerial}
nlohmann::ordered_json to_json(const EnrollResult& result);
shape::Shape enroll_result_shape();

// Keeps or allocates the person's number, marks the link PENDING, cancels
// what still waited for them and queues USERINFO then ENROLL_FP for the
// chosen terminal (the only one when none is chosen). A new number is none
// of `received`, the numbers of lines the gateway has in hand.
EnrollResult enroll_fingerprint_for(db::Connection& conn, const std::string& actor_id, const FingerprintTarget& target,
                                    const std::optional<std::string>& device_serial,
                                    const ReceivedNumbers* received = nullptr);
// Links the typed number and turns that number's unknown punches into
// attendance; answers how many counted.
int64_t link_fingerprint_for(db::Connection& conn, const std::string& actor_id, const FingerprintTarget& target,
                             std::string_view typed_number);
// Drops the link and the person's waiting commands; queues a deletion from
// the terminal when asked.
void remove_fingerprint_for(db::Connection& conn, const std::string& actor_id, const FingerprintTarget& target,
                            bool delete_from_device);

// The longest machine user number a terminal keeps.
inline constexpr std::size_t kMaxDeviceUserIdLength = 24;

// The number as typed, trimmed, when it is 1 to kMaxDeviceUserIdLength ASCII
// letters or digits.
std::optional<std::string> clean_device_user_id(std::string_view typed);
// "DATA UPDATE USERINFO PIN=<n>\tName=<name>\tPri=0" with the name cut down
// to what a terminal shows: ASCII letters, digits, spaces, '-' and '.', at
// most 24 characters.
std::string userinfo_command(std::string_view number, std::string_view full_name);
std::string enroll_command(std::string_view number);
std::string delete_user_command(std::string_view number);

// Whether a queued command is one that the operations above could have
// queued: its type, its number and its exact text.
bool is_queued_command_form(std::string_view command_type, std::string_view number, std::string_view command);

}  // namespace ombrelin::attendance
