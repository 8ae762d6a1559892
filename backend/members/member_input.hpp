#pragma once
// The member form as save_member receives it.

#include <optional>
#include <string>

namespace ombrelin::members {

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
