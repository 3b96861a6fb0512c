#pragma once
// CPU time, for the benchmarks' figures of what a piece of work costs beside the
// time it took, and for tests that a thread does not spin. One clock for every
// figure, so that figures of different benchmarks compare: the scheduler's own
// count in nanoseconds (getrusage rounds it to microseconds and splits it into
// user and system time by sampling).
#include <ctime>

namespace cpuclock_detail {
inline double Seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
}  // namespace cpuclock_detail

// Every thread of the process, those that have ended included.
inline double ProcessCpuSeconds() { return cpuclock_detail::Seconds(CLOCK_PROCESS_CPUTIME_ID); }
// The calling thread alone.
inline double ThreadCpuSeconds() { return cpuclock_detail::Seconds(CLOCK_THREAD_CPUTIME_ID); }
