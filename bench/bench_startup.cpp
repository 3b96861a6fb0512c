// Start-up to the first painted frame, and peak resident memory, of the program
// beside a bare Qt window with the same widgets, run alternately in one session.
//
// Target: both at most 1.5 x the bare window's. The program starts as a bare
// window plus its port list, button pictures and chart canvas; beyond half as
// much again, start-up does work that could wait for the first click, and a
// user notices the delay.
//
// Run it on a display (e.g. under xvfb-run):  build/bench/bench_startup [runs]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "verdict.h"

namespace {
struct Sample {
  double ms;
  long maxRssKiB;
};

Sample runOnce(const std::string& exe) {
  int out[2];
  if (pipe(out) != 0) std::exit(2);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    setenv("DATALOGGER_BENCH_FIRST_PAINT", "1", 1);
    execl(exe.c_str(), exe.c_str(), nullptr);
    _exit(127);
  }
  close(out[1]);
  char buf[64];
  std::string got;
  ssize_t n;
  while (got.find("painted") == std::string::npos && (n = read(out[0], buf, sizeof buf)) > 0) got.append(buf, n);
  const auto painted = std::chrono::steady_clock::now();
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (got.find("painted") == std::string::npos) {
    std::fprintf(stderr, "%s did not report its first frame\n", exe.c_str());
    std::exit(1);
  }
  return {std::chrono::duration<double, std::milli>(painted - start).count(), usage.ru_maxrss};
}

template <typename T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
  std::string dir = argv[0];
  dir = dir.substr(0, dir.find_last_of('/') + 1);
  const std::string program = dir + "../datalogger", bare = dir + "bench_bare_window";
  std::vector<double> pt, bt;
  std::vector<long> pm, bm;
  runOnce(program);  // warm the caches once for both
  runOnce(bare);
  for (int i = 0; i < runs; ++i) {
    const Sample p = runOnce(program), b = runOnce(bare);
    pt.push_back(p.ms);
    pm.push_back(p.maxRssKiB);
    bt.push_back(b.ms);
    bm.push_back(b.maxRssKiB);
  }
  const double t1 = median(pt), t0 = median(bt);
  const double m1 = median(pm) / 1024.0, m0 = median(bm) / 1024.0;
  std::printf("runs %d (alternating)\n", runs);
  std::printf("first frame: datalogger %.1f ms, bare window %.1f ms, ratio %.2f\n", t1, t0, t1 / t0);
  std::printf("peak RSS:    datalogger %.1f MiB, bare window %.1f MiB, ratio %.2f\n", m1, m0, m1 / m0);
  constexpr double kTarget = 1.5;
  char figure[96], target[48];
  std::snprintf(figure, sizeof figure, "first frame x%.2f, peak RSS x%.2f of the bare window", t1 / t0, m1 / m0);
  std::snprintf(target, sizeof target, "<= x%.1f each", kTarget);
  PrintVerdict(t1 / t0 <= kTarget && m1 / m0 <= kTarget, figure, target);
  return 0;
}
