#pragma once
// The terminal user numbers carried by the attendance logs the gateway has
// received, whatever became of them: stored, being stored, or turned away
// for a moment (the terminal sends them again). A new number for a
// fingerprint is never one of them: lines in hand, or on their way back,
// would otherwise become the new person's punches.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace ombrelin {

class ReceivedNumbers {
 public:
  // Notes the user number of every line of an attendance-log body. Only
  // numbers a new one could be (decimal, without a leading zero) are kept,
  // and at most kMostKept of them: past it, the stored lines alone count.
  void note_body(std::string_view body);
  bool contains(std::string_view number) const;

  static constexpr std::size_t kMostKept = 200'000;

 private:
  mutable std::mutex mutex_;
  std::unordered_set<std::string> numbers_;
};

}  // namespace ombrelin
