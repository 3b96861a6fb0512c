#pragma once
// The monotonic clock in nanoseconds, and a sleep that a signal cuts short (so
// that Ctrl-C is answered at once).
#include <time.h>

#include <cstdint>

inline int64_t MonoNowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

inline void SleepUntilNs(int64_t deadline) {
  timespec ts{time_t(deadline / 1'000'000'000), long(deadline % 1'000'000'000)};
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}

inline void SleepForNs(int64_t duration) { SleepUntilNs(MonoNowNs() + duration); }
