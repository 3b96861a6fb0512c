// Plotting a large capture log, against its two limits: reading the log line by
// line, and the pixel work of a page (filling the chart area and drawing 1,800
// one-pixel segments straight into the image).
//   build/bench/bench_plot [megabytes]      (default 50)
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "chartgrid.h"
#include "codescale.h"
#include "imagecanvas.h"
#include "plotter.h"
#include "textfile.h"

namespace {

constexpr int kSamplesPerSweep = 300;
constexpr int kSweepsPerBlock = 16;
constexpr int kSamplesPerPage = 6 * kSamplesPerSweep;
constexpr int kPageRuns = 2000;

class AlwaysYes : public TDialogs {
public:
  void ShowError(const std::string&, const std::string&) override {}
  bool AskYesNo(const std::string&, const std::string&) override { return true; }
};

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

// The 1,800 sample rows of one page, in slot order.
std::vector<int> PageRows() {
  std::vector<int> rows(kSamplesPerPage);
  for (int i = 0; i < kSamplesPerPage; ++i) rows[size_t(i)] = *ScaleY(SampleCode(i));
  return rows;
}

// A full page as the plot draws it: the grid with its labels, then six sweeps.
double FullPageMicros(ImageCanvas& canvas, const std::vector<int>& rows) {
  QElapsedTimer t;
  t.start();
  for (int run = 0; run < kPageRuns; ++run) {
    ChartGrid(canvas).Draw();
    for (int slot = 0; slot < 6; ++slot) {
      const int x0 = 20 + 300 * (slot % 3), y0 = 350 * (slot / 3);
      const int* sweep = rows.data() + slot * kSamplesPerSweep;
      canvas.MoveTo(x0, y0 + sweep[0]);
      for (int i = 1; i < kSamplesPerSweep; ++i) canvas.LineTo(x0 + i, y0 + sweep[i]);
    }
  }
  return Seconds(t) * 1e6 / kPageRuns;
}

double GridMicros(ImageCanvas& canvas) {
  QElapsedTimer t;
  t.start();
  for (int run = 0; run < kPageRuns; ++run) ChartGrid(canvas).Draw();
  return Seconds(t) * 1e6 / kPageRuns;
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

// The least a page can cost: the chart area filled (one row filled, the others
// copied from it, which the C library does at full memory speed), 1,800
// segments drawn.
double RawPageMicros(QImage& image, const std::vector<int>& rows) {
  uchar* bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  QElapsedTimer t;
  t.start();
  for (int run = 0; run < kPageRuns; ++run) {
    auto* first = reinterpret_cast<uint32_t*>(bits + 10 * stride) + 20;
    std::fill(first, first + 850, 0xFF808080u);
    for (int y = 11; y < 680; ++y) std::memcpy(bits + y * stride + 20 * 4, first, 850 * 4);
    for (int slot = 0; slot < 6; ++slot) {
      const int x0 = 20 + 300 * (slot % 3), y0 = 350 * (slot / 3);
      const int* sweep = rows.data() + slot * kSamplesPerSweep;
      for (int i = 1; i < kSamplesPerSweep; ++i)
        Segment(bits, stride, x0 + i - 1, y0 + sweep[i - 1], x0 + i, y0 + sweep[i], 0xFFFF0000u);
      Segment(bits, stride, x0 + 299, y0 + sweep[299], x0 + 300, y0 + sweep[0], 0xFFFF0000u);
    }
  }
  return Seconds(t) * 1e6 / kPageRuns;
}

double ReadSeconds(const std::string& path, qint64& bytes) {
  QElapsedTimer t;
  t.start();
  TextFile f;
  f.AssignFile(path);
  f.Reset();
  bytes = 0;
  // The generated log has no empty line: the first one is the end of the file.
  for (std::string line = f.ReadLn(); !line.empty(); line = f.ReadLn()) bytes += qint64(line.size());
  f.CloseFile();
  return Seconds(t);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 50.0;

  QTemporaryDir dir;
  const std::string path = dir.filePath("psocdata.txt").toStdString();
  const qint64 logBytes = WriteLog(QString::fromStdString(path), qint64(megabytes * 1e6));
  const double logMB = double(logBytes) / 1e6;

  ImageCanvas canvas(1024, 720, clBtnFace, ChartFont());
  AlwaysYes dialogs;
  LogPlotter plotter(canvas, dialogs);
  long pages = 0;
  plotter.ClickInitCiz = [&] {
    ++pages;
    ChartGrid(canvas).Draw();
  };
  QElapsedTimer plotTimer;
  plotTimer.start();
  plotter.Button2Click(path);
  const double plotSeconds = Seconds(plotTimer);

  qint64 readBytes = 0;
  const double readSeconds = ReadSeconds(path, readBytes);

  const std::vector<int> rows = PageRows();
  const double gridUs = GridMicros(canvas);
  const double fullPageUs = FullPageMicros(canvas, rows);
  QImage raw(1024, 720, QImage::Format_RGB32);
  raw.fill(Qt::white);
  const double rawPageUs = RawPageMicros(raw, rows);

  const double pageRatio = fullPageUs / rawPageUs;
  const double bound = double(pages) * fullPageUs * 1e-6 + readSeconds;
  const double plotRatio = plotSeconds / bound;

  std::printf("log                %.1f MB, %lld bytes of data lines read back\n", logMB, (long long)readBytes);
  std::printf("whole plot         %.3f s  %.1f MB/s  %ld pages\n", plotSeconds, logMB / plotSeconds, pages);
  std::printf("reading alone      %.3f s  %.1f MB/s\n", readSeconds, logMB / readSeconds);
  std::printf("grid alone         %.1f us\n", gridUs);
  std::printf("full page          %.1f us  (grid with labels + %d samples)\n", fullPageUs, kSamplesPerPage);
  std::printf("raw page work      %.1f us  (fill %dx%d + %d segments)\n", rawPageUs, 850, 670, kSamplesPerPage);
  std::printf("full page / raw    %.2f  (target <= 2) %s\n", pageRatio, pageRatio <= 2 ? "ok" : "MISSED");
  std::printf("plot / (pages x page + reading)  %.2f  (target <= 2) %s\n", plotRatio,
              plotRatio <= 2 ? "ok" : "MISSED");
  return 0;
}
