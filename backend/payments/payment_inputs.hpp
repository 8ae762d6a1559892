#pragma once
// The records that add_charge and assign_package receive.

#include <optional>
#include <string>

namespace ombrelin::payments {

struct ChargeInput {
  std::string member_id;
  std::string description;
  double amount = 0;
  bool pay_now = false;
  std::optional<std::string> method;
  std::optional<std::string> due_date;
  std::optional<std::string> reference;
  std::optional<std::string> notes;
};

struct AssignPackageInput {
  std::string member_id;
  std::string package_id;
  std::optional<std::string> start_date;  // absent or blank: the renewal rule
  std::optional<double> amount;           // absent: the package price
  bool pay_now = false;
  std::optional<std::string> method;
  std::optional<std::string> reference;
};

}  // namespace ombrelin::payments
