// Receiving throughput through a pseudo-terminal: a bare reader of the slave
// (poll and read on one thread) against TComPort, whose event thread hands every
// batch to the UI thread and waits for it. Both read the same stream from the
// same raw line, written by the same device thread; the gap is the price of the
// hand-over.
//
// Target: TComPort keeps at least a quarter of the bare reader's rate (medians
// of the repetitions, which run interleaved), as the whole capture road must
// (bench_app_capture). A quarter of a pty's rate, some 100 MB/s, is still twenty
// times what the fastest serial adapters carry (about 1.2 MB/s at 12 Mbaud),
// so the line, never the port, sets the pace. Each stream lasts a few hundred
// milliseconds, so that thread start-up and scheduling noise weigh little.
//
//   build/bench/bench_comport [Google Benchmark flags]
#include <poll.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "comport.h"
#include "pty.h"
#include "rawline.h"
#include "verdict.h"

namespace {

constexpr size_t kStreamBytes = 32 << 20;
constexpr uint32_t kRate = 111111;
constexpr double kTargetRatio = 0.25;

std::string Stream() {
  std::string s(kStreamBytes, '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 7919) & 0xFF);
  return s;
}

void BM_RawSlaveRead(benchmark::State& state) {
  Pty pty;
  LineRate applied;
  if (!pty.ok() || SetRawLine(pty.slave(), kRate, applied) != 0) return state.SkipWithError("no raw pty");
  const std::string data = Stream();
  std::string buffer(65536, '\0');
  for (auto _ : state) {
    MasterWriter device(pty, data);
    size_t got = 0;
    while (got < data.size()) {
      pollfd p{pty.slave(), POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) break;
      const ssize_t n = ::read(pty.slave(), buffer.data(), buffer.size());
      if (n > 0) got += static_cast<size_t>(n);
    }
    device.stop();
    if (got != data.size()) state.SkipWithError("stream incomplete");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_TComPortHandOver(benchmark::State& state) {
  Pty pty;
  if (!pty.ok()) return state.SkipWithError("no pty");
  const std::string data = Stream();
  TComPort port;
  port.Port = pty.slavePath();
  port.CustomBaudRate = kRate;
  size_t got = 0;
  int64_t batches = 0;
  QEventLoop loop;
  QTimer giveUp;
  giveUp.setSingleShot(true);
  QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
  port.OnRxChar = [&](QObject*, int32_t count) {
    got += port.ReadStr(count).size();
    ++batches;
    if (got >= data.size()) loop.quit();
  };
  port.Open();
  for (auto _ : state) {
    got = 0;
    MasterWriter device(pty, data);
    giveUp.start(30000);
    loop.exec();
    device.stop();
    if (got != data.size()) state.SkipWithError("stream incomplete");
  }
  port.Close();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["bytes/batch"] = double(state.iterations()) * double(data.size()) / double(batches);
}

// The console report as usual, coloured only on a terminal; besides, the
// median rate of each benchmark.
class MedianRates : public benchmark::ConsoleReporter {
public:
  MedianRates() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" && !r.error_occurred &&
          r.counters.count("bytes_per_second"))
        rates[r.run_name.function_name] = r.counters.at("bytes_per_second");
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

}  // namespace

BENCHMARK(BM_RawSlaveRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_TComPortHandOver)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Repetitions of the two alternate, so that both see the same machine; flags
  // given on the command line come later and win.
  std::vector<char*> args{argv[0], const_cast<char*>("--benchmark_enable_random_interleaving=true")};
  args.insert(args.end(), argv + 1, argv + argc);
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  MedianRates reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  char target[64];
  std::snprintf(target, sizeof target, ">= %.2f", kTargetRatio);
  const auto raw = reporter.rates.find("BM_RawSlaveRead"), port = reporter.rates.find("BM_TComPortHandOver");
  if (raw == reporter.rates.end() || port == reporter.rates.end()) {
    PrintVerdict(false, "no median of both benchmarks", target);
    return 1;
  }
  const double ratio = port->second / raw->second;
  std::printf("\nmedians: bare reader %.1f MiB/s, TComPort %.1f MiB/s\n", raw->second / (1 << 20),
              port->second / (1 << 20));
  char figure[64];
  std::snprintf(figure, sizeof figure, "%.2f of the bare reader", ratio);
  PrintVerdict(ratio >= kTargetRatio, figure, target);
  return 0;
}
