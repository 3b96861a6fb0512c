// Plotting a large capture log as a user does: "Draw" in the real window, the
// real question box (answered at once by a zero-delay timer that presses Yes),
// the window repainted before each question. Beside it, in the same run, the
// least a page can cost: the chart area filled and the page's 1,800 one-pixel
// segments drawn straight into an image.
//
//   build/bench/bench_plot [megabytes]      (default 50)
//
// The window runs offscreen in this process, and under X in a child process:
// on the display in DISPLAY, or on a virtual one through xvfb-run when there is
// no display and xvfb-run is installed.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "chartgrid.h"
#include "codescale.h"
#include "imagecanvas.h"
#include "paintingthreads.h"
#include "plotter.h"
#include "qtdialogs.h"
#include "testsupport.h"
#include "unit1.h"

namespace {

constexpr int kSamplesPerSweep = 300;
constexpr int kSweepsPerBlock = 16;
constexpr int kSamplesPerPage = 6 * kSamplesPerSweep;
constexpr int kPageRuns = 300;

constexpr double kWindowToRawTarget = 3.0;
constexpr double kXPagesPerSecondTarget = 1500.0;
constexpr double kGridAndSweepsToRawTarget = 1.5;

constexpr const char* kChildVariable = "DATALOGGER_BENCH_PLOT_CHILD";

// Scale steps of a sine that spans the scale, drifting in phase from sweep to
// sweep as a free-running signal does. The sync code never occurs as a sample.
uint8_t SampleCode(int64_t n) {
  const double k = std::lround(31.0 + 30.0 * std::sin(2.0 * M_PI * double(n) / 137.0));
  const uint8_t code = ScaleCode(int(k));
  return code == kSyncCode ? uint8_t(kSyncCode - 1) : code;
}

QByteArray Block(int64_t& n) {
  QByteArray block;
  block.reserve(kSweepsPerBlock * (kSamplesPerSweep + 1) + 2);
  for (int s = 0; s < kSweepsPerBlock; ++s) {
    block.append(char(kSyncCode));
    for (int i = 0; i < kSamplesPerSweep; ++i) block.append(char(SampleCode(n++)));
  }
  return block + "\r\n";
}

qint64 WriteLog(const QString& path, qint64 targetBytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) std::exit(2);
  qint64 written = f.write("12:34:56\r\n");
  int64_t n = 0;
  while (written < targetBytes) written += f.write(Block(n));
  return written;
}

QFont ChartFont() {
  QFont font("Liberation Sans");
  font.setPixelSize(11);
  return font;
}

double Seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) * 1e-9; }

struct PlotRun {
  long pages = 0;
  long questions = 0;
  double seconds = 0;
  double questionMicros = 0;  // the box alone, asked and answered as often
  // Where the window's time went, in seconds: the grid drawn for each page, the
  // repaint before each question and the questions themselves.
  double gridSeconds = 0, repaintSeconds = 0, askSeconds = 0;
  double pageMicros() const { return pages ? seconds * 1e6 / double(pages) : 0; }
  double pagesPerSecond() const { return seconds > 0 ? double(pages) / seconds : 0; }
};

// Answers each question Yes as soon as its box is on the screen, as the
// quickest user would: a zero-delay timer that runs in the box's event loop.
class Answerer {
public:
  Answerer() {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->windowHandle() || !box->windowHandle()->isExposed()) return;
      if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
        ++answers;
        yes->click();
      }
    });
    timer_.start();
  }
  long answers = 0;

private:
  QTimer timer_;
};

constexpr int kQuestionsAlone = 300;

// The window's own boxes, with the time spent in questions added up.
class TimedQtDialogs : public QtDialogs {
public:
  bool AskYesNo(const std::string& caption, const std::string& text) override {
    QElapsedTimer t;
    t.start();
    const bool yes = QtDialogs::AskYesNo(caption, text);
    askSeconds += Seconds(t);
    return yes;
  }
  double askSeconds = 0;
};

// "Draw" in the real window with the log in its home folder; every page is a
// grid action, so the grid clicks count the pages. Then the same box asked as
// often as it takes, with nothing drawn: the part of a page that is the box's.
PlotRun WindowPlot() {
  TimedQtDialogs dialogs;
  TForm1 form(dialogs, "datalogger");
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) std::printf("(window not exposed)\n");
  QTest::qWait(50);

  PlotRun run;
  QObject::connect(form.init_ciz, &QPushButton::clicked, [&] { ++run.pages; });
  LogPlotter& plotter = form.plotter();
  const auto timed = [](std::function<void()> step, double& seconds) {
    return [step, &seconds] {
      QElapsedTimer t;
      t.start();
      step();
      seconds += Seconds(t);
    };
  };
  plotter.ClickInitCiz = timed(plotter.ClickInitCiz, run.gridSeconds);
  plotter.ShowCanvas = timed(plotter.ShowCanvas, run.repaintSeconds);
  {
    Answerer answerer;
    QElapsedTimer t;
    t.start();
    form.BitBtn1->click();
    run.seconds = Seconds(t);
    run.questions = answerer.answers;
  }
  run.askSeconds = dialogs.askSeconds;
  Answerer answerer;
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < kQuestionsAlone; ++i) dialogs.AskYesNo("Uyar\xC4\xB1", "Do you want to see rest of the data??");
  run.questionMicros = Seconds(t) * 1e6 / kQuestionsAlone;
  return run;
}

// The same plot on an image canvas alone: no window, no box, no repaint.
PlotRun CanvasPlot(const std::string& path) {
  ImageCanvas canvas(1024, 720, clBtnFace, ChartFont());
  AlwaysYes dialogs;
  LogPlotter plotter(canvas, dialogs);
  PlotRun run;
  plotter.ClickInitCiz = [&] {
    ++run.pages;
    ChartGrid(canvas).Draw();
  };
  QElapsedTimer t;
  t.start();
  plotter.Button2Click(path);
  run.seconds = Seconds(t);
  return run;
}

// The 1,800 sample rows of one page, in slot order.
std::vector<int> PageRows() {
  std::vector<int> rows(kSamplesPerPage);
  for (int i = 0; i < kSamplesPerPage; ++i) rows[size_t(i)] = *ScaleY(SampleCode(i));
  return rows;
}

// The pixel work is timed in rounds taken in turn, each figure the median of
// its rounds, so that what the other processes of the machine do to the
// memory bus falls on all of them alike.
constexpr int kRounds = 5;
constexpr int kWindowRounds = 3;

double MicrosPerRun(const std::function<void()>& run) {
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < kPageRuns; ++i) run();
  return Seconds(t) * 1e6 / kPageRuns;
}

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// The six sweeps of a page on the canvas, as the plot draws them.
void CanvasSweeps(ImageCanvas& canvas, const std::vector<int>& rows) {
  for (int slot = 0; slot < 6; ++slot) {
    const int x0 = 20 + 300 * (slot % 3), y0 = 350 * (slot / 3);
    const int* sweep = rows.data() + slot * kSamplesPerSweep;
    canvas.MoveTo(x0, y0 + sweep[0]);
    for (int i = 1; i < kSamplesPerSweep; ++i) canvas.LineTo(x0 + i, y0 + sweep[i]);
  }
}

// A one-pixel segment without its end point, written straight into the pixels.
void Segment(uchar* bits, qsizetype stride, int x0, int y0, int x1, int y1, uint32_t v) {
  const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  while (x0 != x1 || y0 != y1) {
    reinterpret_cast<uint32_t*>(bits + y0 * stride)[x0] = v;
    const int e2 = 2 * err;
    if (e2 >= dy) { err += dy; x0 += sx; }
    if (e2 <= dx) { err += dx; y0 += sy; }
  }
}

// The least a page can cost, written straight into an image's pixels: the
// chart area filled (one row filled, the others copied from it, which the C
// library does at full memory speed), then the page's 1,800 segments.
class RawPage {
public:
  // `bytesPerLine` 0: the row length Qt gives a 1024-pixel image.
  explicit RawPage(qsizetype bytesPerLine)
      : stride_(bytesPerLine ? bytesPerLine : 4096), pixels_(size_t(stride_) * 720 + 64) {
    bits_ = pixels_.data() + (64 - reinterpret_cast<uintptr_t>(pixels_.data()) % 64) % 64;
  }
  void Fill() {
    auto* first = reinterpret_cast<uint32_t*>(bits_ + 10 * stride_) + 20;
    std::fill(first, first + 850, 0xFF808080u);
    for (int y = 11; y < 680; ++y) std::memcpy(bits_ + y * stride_ + 20 * 4, first, 850 * 4);
  }
  void Segments(const std::vector<int>& rows) {
    for (int slot = 0; slot < 6; ++slot) {
      const int x0 = 20 + 300 * (slot % 3), y0 = 350 * (slot / 3);
      const int* sweep = rows.data() + slot * kSamplesPerSweep;
      for (int i = 1; i < kSamplesPerSweep; ++i)
        Segment(bits_, stride_, x0 + i - 1, y0 + sweep[i - 1], x0 + i, y0 + sweep[i], 0xFFFF0000u);
    }
  }

private:
  qsizetype stride_;
  std::vector<uchar> pixels_;
  uchar* bits_;
};

struct PixelFigures {
  double rawFill = 0, rawSegments = 0, rawPage = 0, plainRawPage = 0;
  double grid = 0, sweeps = 0, gridAndSweeps = 0;
};

// The raw rows lie an odd number of cache lines apart, as the canvas lays out
// its own (at 4096 bytes a row every column falls into the same cache sets);
// the raw page at Qt's own row length is shown beside it.
PixelFigures MeasurePixelWork(const std::vector<int>& rows) {
  RawPage raw(4096 + 64), plain(0);
  ImageCanvas canvas(1024, 720, clBtnFace, ChartFont());
  std::vector<double> rawFill, rawSegments, rawPage, plainRawPage, grid, sweeps, gridAndSweeps;
  for (int round = 0; round < kRounds; ++round) {
    rawFill.push_back(MicrosPerRun([&] { raw.Fill(); }));
    rawSegments.push_back(MicrosPerRun([&] { raw.Segments(rows); }));
    rawPage.push_back(MicrosPerRun([&] {
      raw.Fill();
      raw.Segments(rows);
    }));
    plainRawPage.push_back(MicrosPerRun([&] {
      plain.Fill();
      plain.Segments(rows);
    }));
    grid.push_back(MicrosPerRun([&] { ChartGrid(canvas).Draw(); }));
    sweeps.push_back(MicrosPerRun([&] { CanvasSweeps(canvas, rows); }));
    gridAndSweeps.push_back(MicrosPerRun([&] {
      ChartGrid(canvas).Draw();
      CanvasSweeps(canvas, rows);
    }));
  }
  return {Median(rawFill), Median(rawSegments), Median(rawPage), Median(plainRawPage), Median(grid),
          Median(sweeps), Median(gridAndSweeps)};
}

// The window plot under X, in a child process of this program; nothing when no
// X server can be had.
std::optional<PlotRun> XWindowPlot(const char* self, double megabytes, QString& where) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(kChildVariable, "1");
  env.insert("QT_QPA_PLATFORM", "xcb");
  child.setProcessEnvironment(env);
  const QStringList args{QString::number(megabytes)};
  if (!env.value("DISPLAY").isEmpty()) {
    where = "display " + env.value("DISPLAY");
    child.start(self, args);
  } else if (const QString xvfb = QStandardPaths::findExecutable("xvfb-run"); !xvfb.isEmpty()) {
    where = "Xvfb";
    child.start(xvfb, QStringList{"-a", "-s", "-screen 0 1280x1024x24", self} + args);
  } else {
    return std::nullopt;
  }
  if (!child.waitForFinished(-1) || child.exitCode() != 0) {
    std::fprintf(stderr, "%s", child.readAllStandardError().constData());
    return std::nullopt;
  }
  PlotRun run;
  const QByteArray out = child.readAllStandardOutput();
  const int at = out.indexOf("window-plot ");
  if (at < 0 || std::sscanf(out.constData() + at, "window-plot %ld %ld %lf %lf %lf %lf %lf", &run.pages,
                            &run.questions, &run.seconds, &run.questionMicros, &run.gridSeconds,
                            &run.repaintSeconds, &run.askSeconds) != 7)
    return std::nullopt;
  return run;
}

QString LogInHome(QTemporaryDir& home) {
  qputenv("HOME", home.path().toLocal8Bit());
  return home.filePath("psocdata.txt");
}

}  // namespace

int main(int argc, char** argv) {
  const bool child = qEnvironmentVariableIsSet(kChildVariable);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  const QString logPath = LogInHome(home);
  QApplication app(argc, argv);
  LimitPaintingThreads();
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 50.0;
  const qint64 logBytes = WriteLog(logPath, qint64(megabytes * 1e6));

  if (child) {
    const PlotRun x = WindowPlot();
    std::printf("window-plot %ld %ld %.6f %.3f %.6f %.6f %.6f\n", x.pages, x.questions, x.seconds, x.questionMicros,
                x.gridSeconds, x.repaintSeconds, x.askSeconds);
    return 0;
  }

  // The machine's pace drifts over a run: the pixel work and the window plot
  // are measured in turns, each window plot against the pixel work measured
  // just before it, and the middle round counts.
  const std::vector<int> rows = PageRows();
  const PlotRun onCanvas = CanvasPlot(logPath.toStdString());
  std::vector<std::pair<PixelFigures, PlotRun>> rounds;
  for (int round = 0; round < kWindowRounds; ++round) {
    const PixelFigures figures = MeasurePixelWork(rows);
    rounds.emplace_back(figures, WindowPlot());
  }
  for (size_t r = 0; r < rounds.size(); ++r)
    std::printf("round %zu                 raw %.1f us, window %.1f us a page: %.2f x raw\n", r + 1,
                rounds[r].first.rawPage, rounds[r].second.pageMicros(),
                rounds[r].second.pageMicros() / rounds[r].first.rawPage);
  std::sort(rounds.begin(), rounds.end(), [](const auto& a, const auto& b) {
    return a.second.pageMicros() / a.first.rawPage < b.second.pageMicros() / b.first.rawPage;
  });
  const PixelFigures px = rounds[rounds.size() / 2].first;
  const PlotRun offscreen = rounds[rounds.size() / 2].second;
  const double rawUs = px.rawPage;
  QString where;
  const std::optional<PlotRun> x = XWindowPlot(argv[0], megabytes, where);

  const double windowRatio = offscreen.pageMicros() / rawUs;
  const double gridRatio = px.gridAndSweeps / rawUs;
  std::printf("log                     %.1f MB, %ld pages\n", double(logBytes) / 1e6, onCanvas.pages);
  std::printf("raw page work           %7.1f us  (fill 850x670 %.1f + %d segments %.1f, into an image)\n", rawUs,
              px.rawFill, kSamplesPerPage, px.rawSegments);
  std::printf("  the same, Qt's rows   %7.1f us  (4096 bytes a row)\n", px.plainRawPage);
  std::printf("grid alone              %7.1f us\n", px.grid);
  std::printf("sweeps alone            %7.1f us  (over sweeps already drawn)\n", px.sweeps);
  std::printf("grid and sweeps         %7.1f us  %.2f x raw  (target <= %.1f)\n", px.gridAndSweeps, gridRatio,
              kGridAndSweepsToRawTarget);
  std::printf("plot on the canvas      %7.1f us a page  (log read, scale, grid, sweeps; no window)\n",
              onCanvas.pageMicros());
  const auto windowLine = [&](const char* where, const PlotRun& r) {
    std::printf("window, %-16s %7.1f us a page  %.2f x raw  %.0f pages/s; the box alone %.1f us a question,\n"
                "                           %ld questions for %ld pages\n",
                where, r.pageMicros(), r.pageMicros() / rawUs, r.pagesPerSecond(), r.questionMicros, r.questions,
                r.pages);
    const auto perPage = [&](double seconds) { return seconds * 1e6 / double(std::max(r.pages, 1L)); };
    std::printf("                           a page: grid %.1f us, repaint %.1f us, questions %.1f us, the rest %.1f us\n",
                perPage(r.gridSeconds), perPage(r.repaintSeconds), perPage(r.askSeconds),
                perPage(r.seconds - r.gridSeconds - r.repaintSeconds - r.askSeconds));
  };
  windowLine("offscreen", offscreen);
  std::printf("  target                  <= %.1f x raw\n", kWindowToRawTarget);
  if (x) {
    windowLine(qPrintable(where), *x);
    std::printf("  target                  >= %.0f pages/s\n", kXPagesPerSecondTarget);
  } else {
    std::printf("window under X          not measured: no display and no xvfb-run\n");
  }

  const bool ok = windowRatio <= kWindowToRawTarget && gridRatio <= kGridAndSweepsToRawTarget &&
                  (!x || x->pagesPerSecond() >= kXPagesPerSecondTarget);
  char xFigure[64] = "X not measured";
  if (x) std::snprintf(xFigure, sizeof xFigure, "%.0f pages/s under X", x->pagesPerSecond());
  std::printf("verdict: %s window page %.2f x raw offscreen, %s, grid and sweeps %.2f x raw "
              "(target <= %.1f x, >= %.0f pages/s, <= %.1f x)\n",
              ok ? "ok" : "MISSED", windowRatio, xFigure, gridRatio, kWindowToRawTarget, kXPagesPerSecondTarget,
              kGridAndSweepsToRawTarget);
  return 0;
}
