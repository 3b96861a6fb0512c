#pragma once
// The process's resident size, now and at its peak, for the benchmarks that
// watch memory over a capture.
#include <cstdlib>
#include <fstream>
#include <string>

struct ProcessMemory {
  long rssKiB = 0;
  long peakKiB = 0;  // since the start, or since ResetPeakMemory
};

inline ProcessMemory ReadProcessMemory() {
  ProcessMemory m;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) m.rssKiB = std::atol(line.c_str() + 6);
    if (line.rfind("VmHWM:", 0) == 0) m.peakKiB = std::atol(line.c_str() + 6);
  }
  return m;
}

// Lets the peak start again from the current resident size.
inline void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
