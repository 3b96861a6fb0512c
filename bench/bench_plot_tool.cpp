// datalogger-plot on large logs, against the window's own plotter in the same
// run:
//  1. --png on a 50 MB log (the program as a person runs it): pages a second,
//     beside "Draw" answered Yes throughout, which draws the same pages on the
//     window's canvas and writes nothing.
//  2. The viewer's page index of that log: pages a second, and the time to show
//     pages picked at random across it.
//  3. Peak memory of the program reading a 500 MB log against a 5 MB one, for
//     the counts with every CSV row, and for pictures of the last pages.
//
//   build/bench/bench_plot_tool [megabytes for 1 and 2]   (default 50)
#include <fcntl.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "chartgrid.h"
#include "codescale.h"
#include "imagecanvas.h"
#include "pagebrowser.h"
#include "pageindex.h"
#include "plotexport.h"
#include "plotter.h"
#include "testsupport.h"
#include "windowfont.h"

namespace {

constexpr double kPngPagesPerSecond = 300;     // a 50 MB log's 31,000 pages in under two minutes
// The viewer opens a log once its index is built: a 50 MB log's within half a
// second, so that even 500 MB open in a few seconds. (Its ratio to "Draw" is
// printed beside it; it is no target, since the window's drawing itself keeps
// getting faster.)
constexpr double kIndexSeconds = 0.5;
constexpr double kShowMilliseconds = 50;       // "at once"
constexpr double kMemoryGrowthMiB = 4;         // 100 times the log, a few MiB more

// Blocks as the window writes them: sweeps of 300 samples of a drifting sine,
// 16 to a block, each block a line.
qint64 WriteLog(const QString& path, qint64 targetBytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) std::exit(2);
  qint64 written = f.write("12:34:56\r\n");
  int64_t n = 0;
  QByteArray block;
  while (written < targetBytes) {
    block.clear();
    for (int s = 0; s < 16; ++s) {
      block.append(char(kSyncCode));
      for (int i = 0; i < 300; ++i) {
        const uint8_t code = ScaleCode(int(std::lround(31.0 + 30.0 * std::sin(2.0 * M_PI * double(n++) / 137.0))));
        block.append(char(code == kSyncCode ? kSyncCode - 1 : code));
      }
    }
    block += "\r\n";
    written += f.write(block);
  }
  return written;
}

double Seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) * 1e-9; }

QString Program() { return QCoreApplication::applicationDirPath() + "/../datalogger-plot"; }

struct Child {
  int status = -1;
  double seconds = 0;
  double peakMiB = 0;
};

// Run as `bench_plot_tool --peak-of PROGRAM ARGS...`: starts the program with its
// output thrown away and prints its exit status and peak resident set (KiB).
// The kernel counts a process's peak from the memory it was forked with, so the
// program is forked from this small process, not from the benchmark itself.
int PeakOf(char** argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execv(argv[0], argv);
    _exit(127);
  }
  rusage usage{};
  int status = 0;
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 1;
  std::printf("%d %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss);
  return 0;
}

Child RunProgram(const QStringList& arguments) {
  QProcess p;
  p.start(QCoreApplication::applicationFilePath(), QStringList{"--peak-of", Program()} + arguments);
  QElapsedTimer t;
  t.start();
  Child c;
  if (!p.waitForFinished(-1)) return c;
  c.seconds = Seconds(t);
  const QList<QByteArray> figures = p.readAllStandardOutput().trimmed().split(' ');
  if (figures.size() != 2) return c;
  c.status = figures[0].toInt();
  c.peakMiB = figures[1].toDouble() / 1024.0;
  return c;
}

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

int64_t PageCount(const QString& log) {
  ExportRequest r;
  r.log = log.toStdString();
  r.counts = true;
  return PlotExport(r, WindowFont()).Run().pages;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--peak-of") return PeakOf(argv + 2);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 50.0;
  if (!QFile::exists(Program())) {
    std::fprintf(stderr, "build the target datalogger-plot first\n");
    return 2;
  }
  QTemporaryDir dir;
  const QString log = dir.filePath("psocdata.txt");
  const double logMB = double(WriteLog(log, qint64(megabytes * 1e6))) / 1e6;

  // "Draw" answered Yes throughout, on the window's canvas.
  ImageCanvas canvas(1024, 720, clBtnFace, WindowFont());
  AlwaysYes yes;
  LogPlotter plotter(canvas, yes);
  int64_t drawnPages = 0;
  plotter.ClickInitCiz = [&] {
    ++drawnPages;
    ChartGrid(canvas).Draw();
  };
  QElapsedTimer t;
  t.start();
  plotter.Button2Click(log.toStdString());
  const double drawUs = Seconds(t) * 1e6 / double(drawnPages);

  // 1. --png of every page.
  const Child png = RunProgram({log, "--png", dir.filePath("pages")});
  const int64_t pngFiles = QDir(dir.filePath("pages")).entryList({"page-*.png"}, QDir::Files).size();
  const double pngPagesPerSecond = double(pngFiles) / png.seconds;
  QDir(dir.filePath("pages")).removeRecursively();

  // 2. The index, and pages shown from it.
  t.restart();
  PageIndex index(log.toStdString(), WindowFont(), false);
  while (!index.Extend(int64_t(1) << 40)) {
  }
  const double indexSeconds = Seconds(t);
  const double indexPagesPerSecond = double(index.pageCount()) / indexSeconds;
  PageBrowser browser(log.toStdString(), WindowFont());
  std::mt19937 rng(1);
  double worstShowMs = 0, sumShowMs = 0;
  constexpr int kShows = 40;
  for (int i = 0; i < kShows; ++i) {
    const size_t page = rng() % index.pageCount();
    t.restart();
    browser.Show(index, page);
    const double ms = Seconds(t) * 1e3;
    worstShowMs = std::max(worstShowMs, ms);
    sumShowMs += ms;
  }

  // 3. Memory for 5 MB and 500 MB.
  struct MemoryRun {
    double small = 0, large = 0;
  } csvMem, lastPagesMem;
  double largeSeconds = 0;
  for (const double mb : {5.0, 500.0}) {
    const QString big = dir.filePath("memory.txt");
    WriteLog(big, qint64(mb * 1e6));
    const int64_t pages = PageCount(big);
    const Child csv = RunProgram({big, "--stats", "--csv", "/dev/null"});
    const Child last = RunProgram({big, "--png", dir.filePath("last"), "--pages",
                                   QString("%1-%2").arg(pages - 9).arg(pages)});
    if (csv.status != 0 || last.status != 0) std::fprintf(stderr, "a run failed\n");
    (mb < 100 ? csvMem.small : csvMem.large) = csv.peakMiB;
    (mb < 100 ? lastPagesMem.small : lastPagesMem.large) = last.peakMiB;
    if (mb > 100) largeSeconds = csv.seconds;
    QFile::remove(big);
    QDir(dir.filePath("last")).removeRecursively();
  }
  const double growth = std::max(csvMem.large - csvMem.small, lastPagesMem.large - lastPagesMem.small);

  std::printf("log                    %.1f MB, %lld pages\n", logMB, (long long)drawnPages);
  std::printf("Draw, Yes throughout   %.1f us a page  (%.0f pages/s)\n", drawUs, 1e6 / drawUs);
  std::printf("--png                  %lld pages in %.2f s: %.0f pages/s, %.2f ms a page = %.1f x Draw's page\n",
              (long long)pngFiles, png.seconds, pngPagesPerSecond, 1e3 / pngPagesPerSecond,
              1e6 / pngPagesPerSecond / drawUs);
  std::printf("page index             %.3f s: %.0f pages/s = %.0f x Draw's pages/s\n", indexSeconds,
              indexPagesPerSecond, indexPagesPerSecond * drawUs / 1e6);
  std::printf("a page shown from it   %.2f ms on average, %.2f ms at worst (%d pages at random)\n",
              sumShowMs / kShows, worstShowMs, kShows);
  std::printf("peak memory, 5 MB      %.1f MiB counts and CSV rows, %.1f MiB last 10 pages\n", csvMem.small,
              lastPagesMem.small);
  std::printf("peak memory, 500 MB    %.1f MiB counts and CSV rows (%.1f s), %.1f MiB last 10 pages\n",
              csvMem.large, largeSeconds, lastPagesMem.large);

  const double indexRatio = indexPagesPerSecond * drawUs / 1e6;
  struct Check {
    bool ok;
    std::string figure, target;
  };
  const std::vector<Check> checks = {
      {png.status == 0 && pngFiles == drawnPages && pngPagesPerSecond >= kPngPagesPerSecond,
       "--png " + Fixed(pngPagesPerSecond, 0) + " pages/s", ">= " + Fixed(kPngPagesPerSecond, 0) + " pages/s"},
      {indexSeconds * 50e6 / (logMB * 1e6) <= kIndexSeconds,
       "index " + Fixed(indexSeconds, 3) + " s for " + Fixed(logMB, 0) + " MB (" + Fixed(indexRatio, 0) +
           " x Draw's pages/s)",
       "<= " + Fixed(kIndexSeconds, 1) + " s for 50 MB"},
      {worstShowMs <= kShowMilliseconds, "worst page shown in " + Fixed(worstShowMs, 1) + " ms",
       "<= " + Fixed(kShowMilliseconds, 0) + " ms"},
      {growth <= kMemoryGrowthMiB, "peak memory +" + Fixed(growth, 1) + " MiB for 500 MB over 5 MB",
       "<= +" + Fixed(kMemoryGrowthMiB, 0) + " MiB"},
  };
  std::string figures, targets;
  for (const Check& c : checks) {
    if (!c.ok) {
      std::printf("verdict: MISSED %s (target %s)\n", c.figure.c_str(), c.target.c_str());
      return 0;
    }
    figures += (figures.empty() ? "" : ", ") + c.figure;
    targets += (targets.empty() ? "" : ", ") + c.target;
  }
  std::printf("verdict: ok %s (target %s)\n", figures.c_str(), targets.c_str());
  return 0;
}
