// Preloaded into a program under test: its wall clock runs behind the real
// one by the seconds written in the file WALL_CLOCK_SHIFT_FILE names, read
// at every call, so a test can set the clock back while the program runs.
// Clocks that count from boot are left alone.

#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {

long long shift_seconds() {
  const char* file = std::getenv("WALL_CLOCK_SHIFT_FILE");
  if (!file) return 0;
  FILE* in = std::fopen(file, "re");
  if (!in) return 0;
  long long seconds = 0;
  if (std::fscanf(in, "%lld", &seconds) != 1) seconds = 0;
  std::fclose(in);
  return seconds;
}

using ClockGettime = int (*)(clockid_t, struct timespec*);

}  // namespace

extern "C" int clock_gettime(clockid_t clock, struct timespec* now) {
  static const auto real = reinterpret_cast<ClockGettime>(::dlsym(RTLD_NEXT, "clock_gettime"));
  const int result = real(clock, now);
  if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) now->tv_sec -= shift_seconds();
  return result;
}
