// Soak of the receiving road in the real window: a pseudo-terminal whose master a
// thread writes as the device would, the window capturing from its slave.
//   (a) 100 MB as fast as the line takes them;
//   (b) the line rate of 111111 baud (11111 bytes a second) for a while, the
//       resident size sampled every 10 s.
// Each run checks the capture log byte for byte (its blocks joined are what was
// sent) and prints the peak and current resident size at its start and end.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_app_soak [seconds] [megabytes]
// seconds: length of (b), default 600; megabytes: size of (a), default 100.
// 0 skips that run.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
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
#include "memo.h"
#include "portfixture.h"
#include "testsupport.h"
#include "unit1.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct Memory {
  long hwmKiB = 0;  // peak resident size so far
  long rssKiB = 0;
};

Memory ReadMemory() {
  Memory m;
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return m;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmHWM:")) m.hwmKiB = line.mid(6).trimmed().split(' ').front().toLong();
    if (line.startsWith("VmRSS:")) m.rssKiB = line.mid(6).trimmed().split(' ').front().toLong();
  }
  return m;
}

double MiB(long kib) { return double(kib) / 1024.0; }

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}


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

private:
  uint64_t due() const {
    if (rate_ <= 0) return total_;
    return std::min<uint64_t>(total_, uint64_t(SecondsSince(start_) * rate_));
  }

  void Run() {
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

  // One capture of `total` bytes, at `rate` bytes a second or, with 0, at full speed.
  bool Run(const char* name, const StreamSettings& settings, uint64_t total, double rate) {
    std::printf("\n%s: %.1f MB%s\n", name, double(total) / 1e6,
                rate > 0 ? qPrintable(QString(" at %1 bytes/s").arg(rate)) : " at full speed");
    const Memory before = ReadMemory();
    std::printf("  memory at start: peak %.1f MiB, resident %.1f MiB\n", MiB(before.hwmKiB), MiB(before.rssKiB));
    received_ = 0;
    chunks_ = 0;
    form_.bopen->click();
    if (!form_.ComPort1->Connected()) {
      std::printf("  the port did not open\n");
      return false;
    }
    const double cpu0 = CpuSeconds();
    const Clock::time_point start = Clock::now();
    Writer writer(pty_.master(), settings, total, rate);
    writer.Start();

    std::vector<Memory> samples;
    Clock::time_point lastSample = start;
    const double expectedSeconds = rate > 0 ? double(total) / rate : 0;
    const bool all = RunUntil([&] { return received_ >= total || writer.failed(); }, expectedSeconds + 3600, 10, [&] {
      if (std::chrono::duration<double>(Clock::now() - lastSample).count() >= 10.0) {
        lastSample = Clock::now();
        samples.push_back(ReadMemory());
        std::printf("  %6.0f s: %11llu bytes, resident %.1f MiB, peak %.1f MiB\n", SecondsSince(start),
                    (unsigned long long)received_, MiB(samples.back().rssKiB), MiB(samples.back().hwmKiB));
        std::fflush(stdout);
      }
    });
    const double seconds = SecondsSince(start);
    const double cpu = CpuSeconds() - cpu0;
    writer.Stop();
    form_.bclose->click();
    const Memory after = ReadMemory();

    std::printf("  received %llu bytes in %llu chunks, %.2f s, %.0f bytes/s (%.1f MB/s), CPU %.1f s (%.1f %% of a core)\n",
                (unsigned long long)received_, (unsigned long long)chunks_, seconds, double(received_) / seconds,
                double(received_) / 1e6 / seconds, cpu, 100.0 * cpu / seconds);
    if (rate > 0) std::printf("  longest time the line stayed full: %.3f s\n", writer.longestStallSeconds());
    std::printf("  memory at end:   peak %.1f MiB, resident %.1f MiB\n", MiB(after.hwmKiB), MiB(after.rssKiB));
    bool ok = all && !writer.failed();
    if (!ok) std::printf("  the window took %llu of %llu bytes\n", (unsigned long long)received_, (unsigned long long)total);
    if (samples.size() >= 2) {
      long low = samples.front().rssKiB, high = low;
      for (const Memory& m : samples) {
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
    return ok && check.ok;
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

  QTemporaryDir home;
  Pty pty;
  if (!home.isValid() || !pty.ok()) {
    std::fprintf(stderr, "no temporary folder or pseudo-terminal\n");
    return 2;
  }
  setenv("HOME", home.path().toLocal8Bit().constData(), 1);
  setenv("DATALOGGER_EXTRA_PORTS", pty.slavePath().c_str(), 1);

  QApplication app(argc, argv);
  LimitPaintingThreads();
  FakeDialogs dialogs;
  TForm1 form(dialogs, "datalogger");
  form.show();
  const int port = form.ComboBox1->findText(QString::fromStdString(pty.slavePath()));
  form.ComboBox1->setCurrentIndex(port);
  if (port < 0 || form.ComboBox2->currentText() != "111111") {
    std::fprintf(stderr, "the window does not offer the pseudo-terminal at 111111 baud\n");
    return 2;
  }
  RunUntil([] { return false; }, 0.5);  // shown and settled
  std::printf("window up; line %s; log %s\n", pty.slavePath().c_str(), form.log().path().c_str());

  Soak soak(form, dialogs, pty, QString::fromStdString(form.log().path()));
  bool ok = true;
  if (burstMegabytes > 0)
    ok &= soak.Run("(a) full speed", Settings(WaveShape::Sine, 1), uint64_t(burstMegabytes * 1e6), 0);
  if (pacedSeconds > 0) {
    const double rate = kDefaultBaud / kBitsPerByte;
    ok &= soak.Run("(b) line rate", Settings(WaveShape::Triangle, 2), uint64_t(pacedSeconds * rate), rate);
  }
  std::printf("\n%s\n", ok ? "all checks passed" : "CHECKS FAILED");
  return ok ? 0 : 1;
}
