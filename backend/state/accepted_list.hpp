#pragma once
// The accepted terminals as one value: read from the database once per
// change and shared by every request until the next, so that a request's
// cost does not grow with the list.

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::terminals {

struct AcceptedTerminal {
  std::string serial;
  std::string address;
};

class AcceptedList {
 public:
  AcceptedList() = default;
  // `serials`: the accepted list, bound or not; `bound`: the accepted ones
  // that have an address.
  AcceptedList(std::vector<std::string> serials, std::vector<AcceptedTerminal> bound);

  // The accepted terminal with an address, if the serial is one.
  const AcceptedTerminal* find(std::string_view serial) const;
  // Whether the serial is accepted and bound, wherever a request comes from.
  bool is_accepted_serial(std::string_view serial) const { return find(serial) != nullptr; }
  // Whether a request from `address` speaks for the accepted terminal.
  bool is_accepted_contact(std::string_view serial, std::string_view address) const;
  // Whether the serial is on the accepted list, bound or not: such a
  // terminal is never dropped.
  bool keeps(std::string_view serial) const { return serials_.contains(serial); }
  // Whether an accepted terminal is bound to the address.
  bool is_terminal_address(std::string_view address) const { return addresses_.contains(address); }

  // The accepted terminals with an address, in the list's order.
  const std::vector<AcceptedTerminal>& bound() const { return bound_; }
  std::size_t size() const { return serials_.size(); }

 private:
  std::vector<AcceptedTerminal> bound_;
  std::map<std::string, std::size_t, std::less<>> by_serial_;  // into bound_
  std::set<std::string, std::less<>> serials_;
  std::set<std::string, std::less<>> addresses_;
};

}  // namespace ombrelin::terminals
