/*
 * Indexes the accepted terminals once at construction, so each query is one lookup in an ordered
 * map or set, searched by string_view without building a string.
 */
#include "state/accepted_list.hpp"

namespace ombrelin::terminals {

AcceptedList::AcceptedList(std::vector<std::string> serials, std::vector<AcceptedTerminal> bound)
    : bound_(std::move(bound)) {
  for (auto& serial : serials) serials_.insert(std::move(serial));
  for (std::size_t i = 0; i < bound_.size(); ++i) {
    // emplace keeps the first index when bound repeats a serial, so find returns the earlier
    // entry.
    by_serial_.emplace(bound_[i].serial, i);
    addresses_.insert(bound_[i].address);
  }
}

const AcceptedTerminal* AcceptedList::find(std::string_view serial) const {
  const auto it = by_serial_.find(serial);
  return it == by_serial_.end() ? nullptr : &bound_[it->second];
}

bool AcceptedList::is_accepted_contact(std::string_view serial, std::string_view address) const {
  const AcceptedTerminal* terminal = find(serial);
  // An empty address never counts as a contact, even against a bound entry whose address is empty.
  return terminal && !address.empty() && terminal->address == address;
}

}  // namespace ombrelin::terminals
