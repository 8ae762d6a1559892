#pragma once
// The member form as save_member receives it.

#include <cstddef>
#include <optional>
#include <string>

namespace ombrelin::members {

// A member photo's data URL, in bytes.
inline constexpr std::size_t kMaxPhotoBytes = 700'000;

struct MemberInput {
  std::optional<std::string> id;  // absent: create
  std::string full_name;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> gender;
  std::optional<std::string> date_of_birth;
  std::optional<std::string> address;
  std::optional<std::string> emergency_contact;
  std::optional<std::string> notes;
  std::optional<std::string> joined_at;
};

}  // namespace ombrelin::members
