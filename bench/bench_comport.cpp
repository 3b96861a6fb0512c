// Receiving throughput through a pseudo-terminal: a bare reader of the slave
// (poll and read on one thread) against TComPort, whose event thread hands every
// batch to the UI thread and waits for it. The gap is the price of the hand-over.
//
// Run: build/bench/bench_comport
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "comport.h"

namespace {

constexpr size_t kStreamBytes = 4 << 20;

struct Pty {
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ::grantpt(master);
    ::unlockpt(master);
    slavePath = ::ptsname(master);
  }
  ~Pty() { ::close(master); }
  int master = -1;
  std::string slavePath;
};

// The device: pushes the stream into the master as fast as the line takes it.
void Feed(int master, const std::string& data, const std::atomic<bool>& stop) {
  size_t done = 0;
  while (done < data.size() && !stop) {
    pollfd p{master, POLLOUT, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = ::write(master, data.data() + done, std::min<size_t>(4096, data.size() - done));
    if (n > 0) done += static_cast<size_t>(n);
  }
}

std::string Stream() {
  std::string s(kStreamBytes, '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 7919) & 0xFF);
  return s;
}

// The slave put in raw mode by TComPort itself, so both readers see the same line.
void MakeSlaveRaw(const std::string& path) {
  TComPort port;
  port.Port = path;
  port.CustomBaudRate = 111111;
  port.Open();
}

void BM_RawSlaveRead(benchmark::State& state) {
  Pty pty;
  const int slave = ::open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  MakeSlaveRaw(pty.slavePath);
  const std::string data = Stream();
  std::string buffer(65536, '\0');
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::thread device(Feed, pty.master, std::cref(data), std::cref(stop));
    size_t got = 0;
    while (got < data.size()) {
      pollfd p{slave, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) break;
      const ssize_t n = ::read(slave, buffer.data(), buffer.size());
      if (n > 0) got += static_cast<size_t>(n);
    }
    stop = true;
    device.join();
    if (got != data.size()) state.SkipWithError("stream incomplete");
  }
  ::close(slave);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_TComPortHandOver(benchmark::State& state) {
  Pty pty;
  const std::string data = Stream();
  TComPort port;
  port.Port = pty.slavePath;
  port.CustomBaudRate = 111111;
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
    std::atomic<bool> stop{false};
    std::thread device(Feed, pty.master, std::cref(data), std::cref(stop));
    giveUp.start(30000);
    loop.exec();
    stop = true;
    device.join();
    if (got != data.size()) state.SkipWithError("stream incomplete");
  }
  port.Close();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["bytes/batch"] = double(state.iterations()) * double(data.size()) / double(batches);
}

}  // namespace

BENCHMARK(BM_RawSlaveRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TComPortHandOver)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
