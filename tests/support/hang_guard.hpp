#pragma once
// How long a test waits for something that must happen before calling it
// hung. Never a measure of speed: far past what any load makes of a step
// (a loaded machine makes a test slower, never red).

#include <chrono>

namespace testing_support {

inline constexpr std::chrono::minutes kHangGuard{10};

}  // namespace testing_support
