/*
 * Parses attendance-log bodies for user numbers and keeps them in a bounded set under a mutex.
 * Parsing happens outside the lock, and contains copies the query into a string for the
 * unordered_set lookup.
 */
#include "state/received_numbers.hpp"

#include <vector>

#include "core/text.hpp"

namespace ombrelin {
namespace {

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // For "  12\t", first is 2 and the last non-space is 3, giving "12".
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// What allocation hands out: a decimal number that fits in 64 bits.
bool could_be_allocated(std::string_view number) {
  // Eighteen digits always fit a signed 64-bit value; empty text and a leading zero are refused,
  // so "0" and "007" are not kept.
  if (number.empty() || number.size() > 18 || number.front() == '0') return false;
  for (char c : number) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

void ReceivedNumbers::note_body(std::string_view body) {
  // Gathered before the lock, so that a large body holds nobody up.
  std::vector<std::string_view> found;
  for (std::string_view raw : split_text(body, '\n')) {
    const std::string_view line = trimmed(raw);
    const auto tab = line.find('\t');
    // A line without a tab carries no number and is skipped.
    if (tab == std::string_view::npos) continue;
    const std::string_view number = trimmed(line.substr(0, tab));
    if (could_be_allocated(number)) found.push_back(number);
  }
  std::lock_guard lock(mutex_);
  for (std::string_view number : found) {
    // Once the set is full, the rest of this body and every later body add nothing.
    if (numbers_.size() >= kMostKept) return;
    numbers_.emplace(number);
  }
}

bool ReceivedNumbers::contains(std::string_view number) const {
  std::lock_guard lock(mutex_);
  return numbers_.contains(std::string(number));
}

}  // namespace ombrelin
