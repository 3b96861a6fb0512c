// The program's CPU at the line rate beside a plain reader of the same line.
// The real window captures from a pseudo-terminal at 111111 baud (11,111 bytes a
// second, written every 10 ms as a device's adapter delivers them); then a plain
// reader (poll and read as the bytes come, each read written to a file, as `cat`
// would) takes the same stream from the same line. Each figure is the process's
// CPU less the thread that plays the device; the runs alternate, and each side's
// figure is its lowest, to keep other work on the machine out of it.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_app_linerate [seconds per run] [rounds]
// Defaults: 20 seconds, 2 rounds.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "cpuclock.h"
#include "paintingthreads.h"
#include "portfixture.h"
#include "rawline.h"
#include "verdict.h"

namespace {

constexpr double kLineBytesPerSecond = 11111.0;
constexpr auto kLineTick = std::chrono::milliseconds(10);
constexpr double kTargetRatio = 2.0;

// The device: on every tick what the rate allows by then. Returns the thread's CPU.
double FeedAtLineRate(const Pty& pty, const QByteArray& data) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  size_t sent = 0;
  const std::string_view all(data.constData(), size_t(data.size()));
  for (auto tick = start; sent < all.size(); tick += kLineTick) {
    std::this_thread::sleep_until(tick);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const size_t due = std::min(all.size(), size_t(elapsed * kLineBytesPerSecond));
    if (due > sent) sent += pty.writeSome(all.substr(sent, due - sent));
  }
  return ThreadCpuSeconds();
}

double StreamSeconds(const QByteArray& data) { return data.size() / kLineBytesPerSecond; }

struct Run {
  double seconds = 0;
  double cpuSeconds = 0;    // the process less the device
  double mainSeconds = 0;   // of which the main thread (the window's, or the reader)
  bool complete = false;
  double share() const { return 100.0 * cpuSeconds / seconds; }
  double mainShare() const { return 100.0 * mainSeconds / seconds; }
};

// "Open Port", the stream, "Close Port"; complete when the log holds the stream.
Run Program(PortFixture& f, const QByteArray& data) {
  Run run;
  if (!f.openPty()) return run;
  const double cpu0 = ProcessCpuSeconds(), main0 = ThreadCpuSeconds();
  QElapsedTimer wall;
  wall.start();
  double deviceCpu = 0;
  std::atomic<bool> fed{false};
  std::thread device([&] {
    deviceCpu = FeedAtLineRate(f.pty, data);
    fed = true;
  });
  // The event loop, as the program runs it, until the window has every byte; a
  // look four times a second costs nothing worth counting.
  QEventLoop loop;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (fed && f.receivedSoFar().size() >= data.size()) loop.quit();
  });
  look.start(250);
  QTimer::singleShot(int(StreamSeconds(data) * 1000) + 30000, &loop, &QEventLoop::quit);
  loop.exec();
  device.join();
  run.seconds = wall.nsecsElapsed() / 1e9;
  run.cpuSeconds = ProcessCpuSeconds() - cpu0 - deviceCpu;
  run.mainSeconds = ThreadCpuSeconds() - main0;
  f.form().bclose->click();
  run.complete = f.app->dialogs.shown.empty() && JoinBlocks(f.app->blocks()) == data;
  return run;
}

// The same stream off the same line by poll and read, into a file.
Run PlainReader(PortFixture& f, const QByteArray& data, const std::string& path) {
  Run run;
  LineRate applied;
  const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0 || SetRawLine(f.pty.slave(), 111111, applied) != 0) return run;
  const double cpu0 = ProcessCpuSeconds(), main0 = ThreadCpuSeconds();
  QElapsedTimer wall;
  wall.start();
  double deviceCpu = 0;
  std::thread device([&] { deviceCpu = FeedAtLineRate(f.pty, data); });
  qint64 got = 0;
  std::string buffer(65536, '\0');
  while (got < data.size()) {
    pollfd p{f.pty.slave(), POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    const ssize_t n = ::read(f.pty.slave(), buffer.data(), buffer.size());
    if (n > 0 && ::write(out, buffer.data(), size_t(n)) == n) got += n;
  }
  device.join();
  run.seconds = wall.nsecsElapsed() / 1e9;
  run.cpuSeconds = ProcessCpuSeconds() - cpu0 - deviceCpu;
  run.mainSeconds = ThreadCpuSeconds() - main0;
  ::close(out);
  run.complete = got == data.size();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  LimitPaintingThreads();
  const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;

  PortFixture f;
  if (!f.pty.ok()) {
    std::fprintf(stderr, "no pseudo-terminal\n");
    return 1;
  }
  f.form().show();
  if (!QTest::qWaitForWindowExposed(&f.form())) {
    std::fprintf(stderr, "the window was not shown\n");
    return 1;
  }
  const QByteArray data = StreamWithoutCR(int(seconds * kLineBytesPerSecond), 1);
  const std::string copy = (f.app->home.path() + "/plain-copy").toStdString();

  double program = 1e9, plain = 1e9;
  bool complete = true;
  for (int round = 1; round <= rounds; ++round) {
    const Run a = Program(f, data);
    const Run b = PlainReader(f, data, copy);
    std::printf("round %d: program %.3f %% of a core (UI thread %.3f %%, other threads %.3f %%; log %s), "
                "plain reader %.3f %% (copy %s)\n",
                round, a.share(), a.mainShare(), a.share() - a.mainShare(), a.complete ? "complete" : "INCOMPLETE",
                b.share(), b.complete ? "complete" : "INCOMPLETE");
    std::fflush(stdout);
    complete = complete && a.complete && b.complete;
    program = std::min(program, a.share());
    plain = std::min(plain, b.share());
  }
  const double ratio = program / plain;
  std::printf("line rate: program %.3f %%, plain reader %.3f %% of a core: %.2f times\n", program, plain, ratio);
  if (!complete) std::printf("a capture was incomplete\n");
  char figure[64], target[32];
  std::snprintf(figure, sizeof figure, "%.2f times the plain reader", ratio);
  std::snprintf(target, sizeof target, "<= %.1f", kTargetRatio);
  // A missed target is the verdict's to say; the exit status says whether the
  // run itself held (every capture complete), as the other benchmarks' do.
  PrintVerdict(complete && ratio <= kTargetRatio, figure, target);
  return complete ? 0 : 1;
}
