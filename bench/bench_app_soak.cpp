// Soak of the receiving road in the real window: a pseudo-terminal whose master a
// thread writes as the device would, the window capturing from its slave.
//   (a) 100 MB as fast as the line takes them;
//   (b) the line rate of 111111 baud (11111 bytes a second) for a while, the
//       resident size sampled every 10 s.
// Each run checks the capture log byte for byte (its blocks joined are what was
// sent) and prints the peak and current resident size at its start and end, and
// the program's CPU time (the process less the writer thread).
//
// Targets: the resident size grows by at most 2 MiB over each run, the line
// never stays full for more than 0.1 s at the line rate, and both logs are
// byte-exact. A capture keeps no more than the box and one hand-over, so its
// memory stays flat however long it runs; allocator and first-use noise stay
// under 2 MiB (the first run grows by about 1 MiB as the hand-over's buffers
// reach their size), while keeping a fiftieth of what passed would exceed it.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_app_soak [seconds] [megabytes]
// seconds: length of (b), default 600; megabytes: size of (a), default 100.
// 0 skips that run.
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "paintingthreads.h"
#include "bytestream.h"
#include "capturelog.h"
#include "comport.h"
#include "cpuclock.h"
#include "memo.h"
#include "portfixture.h"
#include "processmemory.h"
#include "testsupport.h"
#include "unit1.h"
#include "verdict.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double MiB(long kib) { return double(kib) / 1024.0; }

constexpr double kTargetGrowthMiB = 2.0;
constexpr double kTargetStallSeconds = 0.1;

// The device's stream for one run; the writer and the check make the same one.
StreamSettings Settings(WaveShape shape, uint64_t seed) {
  StreamSettings s;
  s.wave.shape = shape;
  s.seed = seed;
  return s;
}

// Writes `total` bytes of the stream to the master; with a rate, no faster than
// that many bytes a second since the start.
class Writer {
public:
  Writer(int master, const StreamSettings& settings, uint64_t total, double rate)
      : master_(master), stream_(settings), total_(total), rate_(rate) {}
  ~Writer() { Stop(); }

  void Start() {
    start_ = Clock::now();
    thread_ = std::thread([this] { Run(); });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  uint64_t written() const { return written_; }
  bool failed() const { return failed_; }
  // The longest time the line was full while bytes were due, at the line rate.
  double longestStallSeconds() const { return longestStall_; }
  // The writer thread's CPU time, once it has ended.
  double cpuSeconds() const { return cpuSeconds_; }

private:
  uint64_t due() const {
    if (rate_ <= 0) return total_;
    return std::min<uint64_t>(total_, uint64_t(SecondsSince(start_) * rate_));
  }

  void Run() {
    Write();
    cpuSeconds_ = ThreadCpuSeconds();
  }

  void Write() {
    std::vector<uint8_t> pending;
    size_t at = 0;
    Clock::time_point fullSince{};
    bool full = false;
    while (!stop_ && written_ < total_) {
      const uint64_t owed = due() - written_;
      if (owed == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      if (at == pending.size()) {
        pending.clear();
        at = 0;
        stream_.Append(pending, size_t(std::min<uint64_t>(owed, 64 * 1024)));
      }
      const size_t chunk = size_t(std::min<uint64_t>(owed, pending.size() - at));
      pollfd p{master_, POLLOUT, 0};
      if (::poll(&p, 1, 20) <= 0) {
        if (!full) fullSince = Clock::now();
        full = true;
        continue;
      }
      const ssize_t n = ::write(master_, pending.data() + at, chunk);
      if (n < 0 && errno != EAGAIN && errno != EINTR) {
        failed_ = true;
        return;
      }
      if (n > 0) {
        if (full && rate_ > 0) longestStall_ = std::max(longestStall_, SecondsSince(fullSince));
        full = false;
        at += size_t(n);
        written_ += uint64_t(n);
      }
    }
  }

  int master_;
  DeviceStream stream_;
  uint64_t total_;
  double rate_;
  Clock::time_point start_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> written_{0};
  std::atomic<bool> failed_{false};
  double longestStall_ = 0;
  std::atomic<double> cpuSeconds_{0};
};

// Runs the event loop until done() holds or the time is up; the check runs every
// `tick` ms, with `onTick` beside it.
bool RunUntil(const std::function<bool()>& done, double timeoutSeconds, int tickMs = 10,
              const std::function<void()>& onTick = {}) {
  const Clock::time_point start = Clock::now();
  QEventLoop loop;
  QTimer tick;
  bool reached = done();
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    if (onTick) onTick();
    reached = done();
    if (reached || SecondsSince(start) > timeoutSeconds) loop.quit();
  });
  if (!reached) {
    tick.start(tickMs);
    loop.exec();
  }
  return reached;
}

struct LogCheck {
  bool ok = false;
  uint64_t bytes = 0;
  uint64_t blocks = 0;
  std::string problem;
};

// The log after its time line: blocks of the stream, each ended by CR LF, which
// joined give exactly `total` bytes of the stream. The stream has no CR or LF.
LogCheck CheckLog(const QString& path, const StreamSettings& settings, uint64_t total) {
  LogCheck r;
  QFile log(path);
  if (!log.open(QIODevice::ReadOnly)) {
    r.problem = "the log cannot be read";
    return r;
  }
  DeviceStream expected(settings);
  bool inTimeLine = true, afterCR = false;
  std::vector<char> buffer(1 << 20);
  qint64 n;
  while ((n = log.read(buffer.data(), qint64(buffer.size()))) > 0) {
    for (qint64 i = 0; i < n; ++i) {
      const uint8_t b = uint8_t(buffer[size_t(i)]);
      if (afterCR) {
        if (b != '\n') {
          r.problem = "a CR without LF at byte " + std::to_string(r.bytes);
          return r;
        }
        afterCR = false;
        if (inTimeLine) inTimeLine = false;
        else ++r.blocks;
        continue;
      }
      if (b == '\r') {
        afterCR = true;
        continue;
      }
      if (inTimeLine) continue;
      if (r.bytes >= total || b != expected.Next()) {
        r.problem = "the log differs from what was sent at byte " + std::to_string(r.bytes);
        return r;
      }
      ++r.bytes;
    }
  }
  if (afterCR || inTimeLine) r.problem = "the log ends inside a line";
  else if (r.bytes != total) r.problem = "the log holds " + std::to_string(r.bytes) + " bytes";
  r.ok = r.problem.empty();
  return r;
}

class Soak {
public:
  Soak(TForm1& form, FakeDialogs& dialogs, Pty& pty, const QString& logPath)
      : form_(form), dialogs_(dialogs), pty_(pty), logPath_(logPath) {
    auto handler = form.ComPort1->OnRxChar;
    form.ComPort1->OnRxChar = [this, handler](QObject* sender, int32_t count) {
      received_ += uint64_t(count);
      ++chunks_;
      handler(sender, count);
    };
  }

  struct Result {
    bool ok = false;  // everything taken, nothing shown, the log byte-exact
    double growthMiB = 0;
    double stallSeconds = 0;
  };

  // One capture of `total` bytes, at `rate` bytes a second or, with 0, at full speed.
  Result Run(const char* name, const StreamSettings& settings, uint64_t total, double rate) {
    std::printf("\n%s: %.1f MB%s\n", name, double(total) / 1e6,
                rate > 0 ? qPrintable(QString(" at %1 bytes/s").arg(rate)) : " at full speed");
    const ProcessMemory before = ReadProcessMemory();
    std::printf("  memory at start: peak %.1f MiB, resident %.1f MiB\n", MiB(before.peakKiB), MiB(before.rssKiB));
    received_ = 0;
    chunks_ = 0;
    form_.bopen->click();
    if (!form_.ComPort1->Connected()) {
      std::printf("  the port did not open\n");
      return {};
    }
    const double cpu0 = ProcessCpuSeconds();
    const Clock::time_point start = Clock::now();
    Writer writer(pty_.master(), settings, total, rate);
    writer.Start();

    std::vector<ProcessMemory> samples;
    Clock::time_point lastSample = start;
    const double expectedSeconds = rate > 0 ? double(total) / rate : 0;
    const bool all = RunUntil([&] { return received_ >= total || writer.failed(); }, expectedSeconds + 3600, 10, [&] {
      if (std::chrono::duration<double>(Clock::now() - lastSample).count() >= 10.0) {
        lastSample = Clock::now();
        samples.push_back(ReadProcessMemory());
        std::printf("  %6.0f s: %11llu bytes, resident %.1f MiB, peak %.1f MiB\n", SecondsSince(start),
                    (unsigned long long)received_, MiB(samples.back().rssKiB), MiB(samples.back().peakKiB));
        std::fflush(stdout);
      }
    });
    const double seconds = SecondsSince(start);
    writer.Stop();
    const double cpu = ProcessCpuSeconds() - cpu0 - writer.cpuSeconds();
    form_.bclose->click();
    const ProcessMemory after = ReadProcessMemory();

    std::printf("  received %llu bytes in %llu chunks, %.2f s, %.0f bytes/s (%.1f MB/s), program CPU %.1f s (%.1f %% of a core)\n",
                (unsigned long long)received_, (unsigned long long)chunks_, seconds, double(received_) / seconds,
                double(received_) / 1e6 / seconds, cpu, 100.0 * cpu / seconds);
    Result result;
    result.growthMiB = MiB(after.rssKiB - before.rssKiB);
    result.stallSeconds = rate > 0 ? writer.longestStallSeconds() : 0;
    if (rate > 0) std::printf("  longest time the line stayed full: %.3f s (target <= %.1f s)\n", result.stallSeconds, kTargetStallSeconds);
    std::printf("  memory at end:   peak %.1f MiB, resident %.1f MiB (%+.1f MiB, target <= %+.1f MiB)\n", MiB(after.peakKiB),
                MiB(after.rssKiB), result.growthMiB, kTargetGrowthMiB);
    bool ok = all && !writer.failed();
    if (!ok) std::printf("  the window took %llu of %llu bytes\n", (unsigned long long)received_, (unsigned long long)total);
    if (samples.size() >= 2) {
      long low = samples.front().rssKiB, high = low;
      for (const ProcessMemory& m : samples) {
        low = std::min(low, m.rssKiB);
        high = std::max(high, m.rssKiB);
      }
      const double growth = MiB(samples.back().rssKiB - samples.front().rssKiB);
      std::printf("  resident over %zu samples: %.1f .. %.1f MiB, first to last %+.1f MiB\n", samples.size(), MiB(low),
                  MiB(high), growth);
    }
    if (!dialogs_.shown.empty()) {
      std::printf("  a message was shown: %s\n", dialogs_.shown.front().text.c_str());
      ok = false;
    }
    const LogCheck check = CheckLog(logPath_, settings, total);
    std::printf("  log: %llu bytes in %llu blocks, %s\n", (unsigned long long)check.bytes,
                (unsigned long long)check.blocks, check.ok ? "byte-exact" : check.problem.c_str());
    result.ok = ok && check.ok;
    return result;
  }

private:
  TForm1& form_;
  FakeDialogs& dialogs_;
  Pty& pty_;
  QString logPath_;
  uint64_t received_ = 0;
  uint64_t chunks_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const double pacedSeconds = argc > 1 ? std::atof(argv[1]) : 600.0;
  const double burstMegabytes = argc > 2 ? std::atof(argv[2]) : 100.0;
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);

  QApplication app(argc, argv);
  LimitPaintingThreads();
  PortFixture f;
  if (!f.pty.ok()) {
    std::fprintf(stderr, "no pseudo-terminal\n");
    return 2;
  }
  TForm1& form = f.form();
  form.show();
  if (!f.choose(f.pty.slavePath()) || form.ComboBox2->currentText() != "111111") {
    std::fprintf(stderr, "the window does not offer the pseudo-terminal at 111111 baud\n");
    return 2;
  }
  RunUntil([] { return false; }, 0.5);  // shown and settled
  std::printf("window up; line %s; log %s\n", f.pty.slavePath().c_str(), form.log().path().c_str());

  Soak soak(form, f.app->dialogs, f.pty, QString::fromStdString(form.log().path()));
  std::vector<Soak::Result> results;
  if (burstMegabytes > 0)
    results.push_back(soak.Run("(a) full speed", Settings(WaveShape::Sine, 1), uint64_t(burstMegabytes * 1e6), 0));
  if (pacedSeconds > 0) {
    const double rate = kDefaultBaud / kBitsPerByte;
    results.push_back(soak.Run("(b) line rate", Settings(WaveShape::Triangle, 2), uint64_t(pacedSeconds * rate), rate));
  }
  bool ok = !results.empty();
  double growth = 0, stall = 0;
  for (const Soak::Result& r : results) {
    ok = ok && r.ok;
    growth = std::max(growth, r.growthMiB);
    stall = std::max(stall, r.stallSeconds);
  }
  std::printf("\n%s\n", ok ? "all checks passed" : "CHECKS FAILED");
  char figure[128], target[64];
  std::snprintf(figure, sizeof figure, "resident %+.1f MiB at most over a run, line full %.3f s at most%s", growth, stall,
                ok ? "" : ", CHECKS FAILED");
  std::snprintf(target, sizeof target, "<= %+.1f MiB, <= %.1f s", kTargetGrowthMiB, kTargetStallSeconds);
  PrintVerdict(ok && growth <= kTargetGrowthMiB && stall <= kTargetStallSeconds, figure, target);
  return ok ? 0 : 1;
}
