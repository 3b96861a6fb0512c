// The whole capture road with the real window: a pseudo-terminal chosen in the
// port list, "Open Port", bytes from the master through TComPort, the box and its
// flushes into the capture log.
//  1. At the line rate of 111111 baud (11,111 bytes a second, ~111 bytes every
//     10 ms): the program's CPU share of one core (the process's CPU time less
//     that of the simulated device's writer thread, which the program on its own
//     would not have) and its memory at the start and the end of the run.
//  2. As fast as the pty takes them: bytes per second into the log with nothing
//     lost, beside a plain poll/read copy of the same stream off the same raw
//     line into a file (the limit).
//
// Targets: under 1 % of a core at the line rate, so that a capture left running
// all day costs the machine nothing a user would notice; at full speed at least
// a quarter of the plain copy's rate, which on a pty (some 100 MB/s) is still
// twenty times what the fastest serial adapters carry; both logs byte-exact.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_app_capture [stream MB] [line-rate seconds] [hidden]
// "hidden" leaves the window unshown, so that nothing is painted: the difference
// to a shown window is the cost of repainting the box.
#include <poll.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "cpuclock.h"
#include "paintingthreads.h"
#include "portfixture.h"
#include "processmemory.h"
#include "rawline.h"
#include "verdict.h"

namespace {

constexpr double kLineBytesPerSecond = 11111.0;
constexpr auto kLineTick = std::chrono::milliseconds(10);

// The simulated device at the line rate: on every 10 ms tick, what the rate
// allows by then.
void FeedAtLineRate(const Pty& pty, const QByteArray& data, const std::atomic<bool>& stop) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  size_t sent = 0;
  const std::string_view all(data.constData(), size_t(data.size()));
  for (auto tick = start; sent < all.size() && !stop; tick += kLineTick) {
    std::this_thread::sleep_until(tick);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const size_t due = std::min(all.size(), size_t(elapsed * kLineBytesPerSecond));
    if (due > sent) sent += pty.writeSome(all.substr(sent, due - sent));
  }
}

// Counts what reaches the window's handler, which reads exactly the bytes it is
// told are waiting; the handler itself is left as it is.
class DeliveryCounter {
public:
  explicit DeliveryCounter(TForm1& form) {
    auto inner = form.ComPort1->OnRxChar;
    form.ComPort1->OnRxChar = [this, inner](QObject* sender, int32_t count) {
      inner(sender, count);
      bytes += size_t(count);
      ++batches;
    };
  }
  void reset() { bytes = 0, batches = 0; }
  size_t bytes = 0;
  size_t batches = 0;
};

// Runs the event loop, checking now and then, until done() or the time is up.
bool RunUntil(const std::function<bool()>& done, int checkMs, int timeoutMs) {
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  check.start(checkMs);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  return done();
}

// One capture from "Open Port" to "Close Port". CPU seconds: the whole process,
// its UI thread, and the simulated device's writer thread, which the program
// itself would not have. Complete: the log holds exactly the stream.
struct CaptureRun {
  double seconds = 0;
  double cpuSeconds = 0;
  double uiCpuSeconds = 0;
  double deviceCpuSeconds = 0;
  size_t batches = 0;
  ProcessMemory atStart, atEnd;  // taken before the log is read back for checking
  bool complete = false;
};

std::string_view View(const QByteArray& data) { return {data.constData(), size_t(data.size())}; }

// The device writes at the line rate, or else as fast as the line takes it.
CaptureRun Capture(PortFixture& f, DeliveryCounter& counter, const QByteArray& data, bool atLineRate, int checkMs) {
  CaptureRun run;
  counter.reset();
  if (!f.openPty()) return run;
  std::atomic<bool> stop{false};
  QElapsedTimer wall;
  ResetPeakMemory();
  run.atStart = ReadProcessMemory();
  const double cpu0 = ProcessCpuSeconds(), ui0 = ThreadCpuSeconds();
  wall.start();
  std::thread paced;
  std::optional<MasterWriter> flatOut;
  if (atLineRate)
    paced = std::thread([&] {
      FeedAtLineRate(f.pty, data, stop);
      run.deviceCpuSeconds = ThreadCpuSeconds();
    });
  else
    flatOut.emplace(f.pty, View(data));
  const bool delivered =
      RunUntil([&] { return counter.bytes >= size_t(data.size()); }, checkMs, 600000);
  stop = true;
  if (paced.joinable()) paced.join();
  if (flatOut) {
    flatOut->stop();
    run.deviceCpuSeconds = flatOut->cpuSeconds();
  }
  run.seconds = wall.nsecsElapsed() / 1e9;
  run.cpuSeconds = ProcessCpuSeconds() - cpu0;
  run.uiCpuSeconds = ThreadCpuSeconds() - ui0;
  run.atEnd = ReadProcessMemory();
  run.batches = counter.batches;
  f.form().bclose->click();
  run.complete = delivered && f.app->dialogs.shown.empty() && JoinBlocks(f.app->blocks()) == data;
  return run;
}

// The limit: the same stream read off the slave by poll and read, into a file.
// The line is made raw here as the port makes it, whatever closing the port left.
double RawCopySeconds(PortFixture& f, const QByteArray& data, const QString& path, bool& complete) {
  QFile out(path);
  complete = false;
  LineRate applied;
  if (!out.open(QIODevice::WriteOnly) || SetRawLine(f.pty.slave(), 111111, applied) != 0) return 0;
  std::string buffer(65536, '\0');
  QElapsedTimer wall;
  wall.start();
  MasterWriter device(f.pty, View(data));
  qint64 got = 0;
  while (got < data.size()) {
    pollfd p{f.pty.slave(), POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) break;
    const ssize_t n = ::read(f.pty.slave(), buffer.data(), buffer.size());
    if (n > 0 && out.write(buffer.data(), n) == n) got += n;
  }
  out.close();
  const double seconds = wall.nsecsElapsed() / 1e9;
  device.stop();
  out.open(QIODevice::ReadOnly);
  complete = got == data.size() && out.readAll() == data;
  return seconds;
}

// The program's share of one core: the process less the simulated device.
double ProgramCpuShare(const CaptureRun& run) { return 100.0 * (run.cpuSeconds - run.deviceCpuSeconds) / run.seconds; }

void ReportLineRate(const CaptureRun& run, size_t bytes) {
  std::printf("line rate: %zu bytes in %.2f s (%.0f B/s), %zu batches (%.1f bytes/batch)\n", bytes, run.seconds,
              bytes / run.seconds, run.batches, double(bytes) / double(run.batches));
  const auto share = [&](double cpu) { return 100.0 * cpu / run.seconds; };
  std::printf("line rate: program CPU %.3f s = %.2f %% of one core (target < 1 %%), log %s\n",
              run.cpuSeconds - run.deviceCpuSeconds, ProgramCpuShare(run), run.complete ? "complete" : "INCOMPLETE");
  std::printf("line rate: of which UI thread %.2f %%, other threads %.2f %%; the simulated device besides %.2f %%\n",
              share(run.uiCpuSeconds), share(run.cpuSeconds - run.uiCpuSeconds - run.deviceCpuSeconds),
              share(run.deviceCpuSeconds));
  std::printf("line rate: RSS %ld -> %ld KiB, peak %ld -> %ld KiB\n", run.atStart.rssKiB, run.atEnd.rssKiB,
              run.atStart.peakKiB, run.atEnd.peakKiB);
}

double ReportThroughput(const CaptureRun& run, size_t bytes, double rawSeconds, bool rawComplete) {
  const double mb = double(bytes) / (1 << 20);
  const double window = mb / run.seconds, raw = mb / rawSeconds;
  std::printf("flat out: window %.1f MB/s (%.2f s, %zu batches, %.0f bytes/batch), log %s\n", window, run.seconds,
              run.batches, double(bytes) / double(run.batches), run.complete ? "byte-exact" : "INCOMPLETE");
  std::printf("flat out: raw reader %.1f MB/s (%.2f s), copy %s\n", raw, rawSeconds,
              rawComplete ? "byte-exact" : "INCOMPLETE");
  std::printf("flat out: ratio %.2f (target >= 0.25)\n", window / raw);
  return window / raw;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  LimitPaintingThreads();
  const int streamMB = argc > 1 ? std::atoi(argv[1]) : 64;
  const int lineSeconds = argc > 2 ? std::atoi(argv[2]) : 20;
  const bool shown = !(argc > 3 && std::string(argv[3]) == "hidden");

  PortFixture f;
  if (!f.pty.ok()) {
    std::fprintf(stderr, "no pseudo-terminal\n");
    return 1;
  }
  if (shown) f.form().show();
  if (shown && !QTest::qWaitForWindowExposed(&f.form())) {
    std::fprintf(stderr, "the window was not shown\n");
    return 1;
  }
  DeliveryCounter counter(f.form());

  const QByteArray lineData = StreamWithoutCR(int(lineSeconds * kLineBytesPerSecond), 1);
  const CaptureRun line = Capture(f, counter, lineData, true, 250);
  ReportLineRate(line, size_t(lineData.size()));

  const QByteArray stream = StreamWithoutCR(streamMB << 20, 2);
  const CaptureRun flatOut = Capture(f, counter, stream, false, 20);
  bool rawComplete = false;
  const double rawSeconds = RawCopySeconds(f, stream, f.app->home.path() + "/raw-copy", rawComplete);
  const double ratio = ReportThroughput(flatOut, size_t(stream.size()), rawSeconds, rawComplete);

  const bool complete = line.complete && flatOut.complete && rawComplete;
  char figure[128];
  std::snprintf(figure, sizeof figure, "%.2f %% of a core at the line rate, %.2f of the plain copy at full speed%s",
                ProgramCpuShare(line), ratio, complete ? "" : ", a log INCOMPLETE");
  PrintVerdict(complete && ProgramCpuShare(line) < 1.0 && ratio >= 0.25, figure, "< 1 %, >= 0.25");
  return complete ? 0 : 1;
}
