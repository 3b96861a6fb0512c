#pragma once
// The one line a benchmark ends with, for a reader and for tools/run-benchmarks.sh
// alike: "verdict: ok <figure> (target <target>)", or MISSED in place of ok.
#include <cstdio>
#include <string>

inline bool PrintVerdict(bool met, const std::string& figure, const std::string& target) {
  std::printf("verdict: %s %s (target %s)\n", met ? "ok" : "MISSED", figure.c_str(), target.c_str());
  std::fflush(stdout);
  return met;
}
