// The incoming-data box under a stream of received chunks: the cost of one chunk
// as the text grows (it must not grow with the text), and the throughput of the
// capture path with the flush emptying the box past 200 lines.
//
// The verdict is on the growth: a 4 KiB chunk appended to a box that already
// holds megabytes of one long line (no line break: device samples, blanks, a
// single byte repeated) costs no more than one appended to an empty box, beside
// which it is measured in the same run.
//
// Run: build/bench/bench_memo  (offscreen unless QT_QPA_PLATFORM says otherwise)
#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <numeric>
#include <string>
#include <vector>

#include "memo.h"

namespace {

constexpr size_t kChunkBytes = 4096;

// Device-like data: sample codes (33..64, 225..255) with a sync code now and then;
// no blanks and no line breaks, so every line is a wrapped one.
std::string SampleBytes(size_t n, quint32 seed) {
  QRandomGenerator random(seed);
  std::string bytes(n, '\0');
  for (char& b : bytes) {
    const int code = random.bounded(64);
    b = static_cast<char>(code < 32 ? 33 + code : 225 + (code - 32) % 31);
    if (random.bounded(100) == 0) b = 50;
  }
  return bytes;
}

struct Bucket {
  int from, to;  // chunk indexes [from, to)
};

double Mean(const std::vector<qint64>& ns, Bucket b) {
  return std::accumulate(ns.begin() + b.from, ns.begin() + b.to, 0.0) / (b.to - b.from);
}

double Median(std::vector<qint64> ns, Bucket b) {
  std::vector<qint64> part(ns.begin() + b.from, ns.begin() + b.to);
  std::nth_element(part.begin(), part.begin() + part.size() / 2, part.end());
  return part[part.size() / 2];
}

double MegabytesPerSecond(double bytes, qint64 ns) { return bytes / 1e6 / (ns / 1e9); }

constexpr double kGrowthTarget = 1.5;

// Appends 4 KiB chunks to an ever larger text (no flush), each followed by the
// line count the flush check takes; with `paint`, the box is repainted after
// every chunk, as if each chunk were shown. Returns the median cost of a chunk
// in the last bucket over that in the first.
double Growth(TMemo& memo, int chunks, bool paint, const std::string& chunk, const char* what) {
  int counted = 0;
  memo.OnChange = [&] { counted = memo.LineCount(); };
  memo.Clear();
  QCoreApplication::processEvents();
  std::vector<qint64> ns(chunks);
  std::vector<int> lines(chunks);
  QElapsedTimer total;
  total.start();
  for (int i = 0; i < chunks; ++i) {
    QElapsedTimer t;
    t.start();
    memo.AppendText(chunk);
    if (paint) memo.viewport()->repaint();
    ns[i] = t.nsecsElapsed();
    lines[i] = memo.LineCount();
  }
  const qint64 elapsed = total.nsecsElapsed();

  std::printf("\n4 KiB chunks of %s onto a growing text, %s:\n", what, paint ? "repainted after each" : "no painting");
  std::printf("  %-14s %12s %10s %14s %14s\n", "chunks", "lines after", "MiB after", "mean us/chunk",
              "median us");
  std::vector<Bucket> buckets;
  for (int from = 0, to = 16; from < chunks; from = to, to = std::min(chunks, to * 4))
    buckets.push_back({from, to});
  for (Bucket b : buckets)
    std::printf("  %5d..%-7d %12d %10.1f %14.1f %14.1f\n", b.from + 1, b.to, lines[b.to - 1],
                b.to * kChunkBytes / 1048576.0, Mean(ns, b) / 1e3, Median(ns, b) / 1e3);
  // Medians: the layout's table of line starts grows by doubling now and then,
  // which a mean of a few chunks takes as a step.
  const double ratio = Median(ns, buckets.back()) / Median(ns, buckets.front());
  std::printf("  last/first bucket mean: %.2f, median: %.2f    throughput: %.1f MB/s\n",
              Mean(ns, buckets.back()) / Mean(ns, buckets.front()), ratio,
              MegabytesPerSecond(double(chunks) * kChunkBytes, elapsed));
  memo.OnChange = nullptr;
  (void)counted;
  return ratio;
}

// The capture path: every change runs the check, and past 200 lines the text is
// taken (as the flush writes it) and the box emptied.
void Capture(TMemo& memo, size_t chunkBytes, size_t totalBytes, bool paint) {
  size_t flushed = 0, flushes = 0;
  memo.Clear();
  memo.OnChange = [&] {
    if (memo.LineCount() <= 200) return;
    flushed += memo.Text().size();
    ++flushes;
    memo.Clear();
  };
  const std::string data = SampleBytes(1 << 20, 11);
  QElapsedTimer t;
  t.start();
  for (size_t sent = 0; sent < totalBytes; sent += chunkBytes) {
    memo.AppendText(std::string_view(data).substr(sent % data.size() / chunkBytes * chunkBytes, chunkBytes));
    if (paint) memo.viewport()->repaint();
  }
  const qint64 elapsed = t.nsecsElapsed();
  memo.OnChange = nullptr;
  std::printf("  %5zu-byte chunks, %s: %8.1f MB/s, %6.2f us/chunk, %zu flushes of ~%zu bytes\n",
              chunkBytes, paint ? "repainted after each" : "no painting    ",
              MegabytesPerSecond(double(totalBytes), elapsed),
              elapsed / 1e3 / (totalBytes / chunkBytes), flushes, flushes ? flushed / flushes : 0);
}

class PaintCounter : public QObject {
public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Chunks handed over through the event loop, as the serial port delivers them, with
// the flush at work; the box repaints as Qt coalesces its updates. `intervalMs` 0
// floods the loop; otherwise the chunks come at a steady rate and what counts is the
// processor time the box takes.
void CaptureInEventLoop(TMemo& memo, size_t chunkBytes, size_t totalBytes, int intervalMs) {
  memo.Clear();
  memo.OnChange = [&] {
    if (memo.LineCount() > 200) memo.Clear();
  };
  PaintCounter counter;
  memo.viewport()->installEventFilter(&counter);
  const std::string data = SampleBytes(1 << 20, 13);
  size_t sent = 0;
  QEventLoop loop;
  QTimer feed;
  QObject::connect(&feed, &QTimer::timeout, [&] {
    memo.AppendText(std::string_view(data).substr(sent % data.size(), chunkBytes));
    sent += chunkBytes;
    if (sent >= totalBytes) loop.quit();
  });
  feed.setTimerType(Qt::PreciseTimer);
  const std::clock_t cpuStart = std::clock();
  QElapsedTimer wall;
  wall.start();
  feed.start(intervalMs);
  loop.exec();
  const double seconds = wall.nsecsElapsed() / 1e9;
  const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  memo.viewport()->removeEventFilter(&counter);
  memo.OnChange = nullptr;
  if (intervalMs == 0)
    std::printf("  %5zu-byte chunks, flooding: %8.1f MB/s, %d paints for %zu chunks\n", chunkBytes,
                totalBytes / 1e6 / seconds, counter.paints, totalBytes / chunkBytes);
  else
    std::printf("  %5zu-byte chunk every %d ms (%.1f KB/s): %.1f%% of a core, %.0f paints/s\n",
                chunkBytes, intervalMs, chunkBytes / double(intervalMs), 100 * cpu / seconds,
                counter.paints / seconds);
}

void PaintCost(TMemo& memo) {
  memo.OnChange = nullptr;
  memo.SetText(SampleBytes(3000, 3));
  constexpr int kPaints = 2000;
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < kPaints; ++i) memo.viewport()->repaint();
  std::printf("\nOne repaint of a full box: %.1f us\n", t.nsecsElapsed() / 1e3 / kPaints);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TMemo memo;
  QFont font("Liberation Sans");
  font.setPixelSize(11);
  memo.setFont(font);
  memo.resize(121, 217);
  memo.show();
  if (!QTest::qWaitForWindowExposed(&memo)) std::printf("(window not exposed)\n");
  std::printf("Box 121x217, wrap width %d px, font %s %dpx\n", memo.model().WrapWidth(),
              qPrintable(memo.font().family()), memo.font().pixelSize());

  const std::string samples = SampleBytes(kChunkBytes, 7);
  Growth(memo, 1024, true, samples, "device samples");
  double worst = 0;
  const char* worstStream = "";
  const std::pair<std::string, const char*> streams[] = {
      {samples, "device samples"}, {std::string(kChunkBytes, ' '), "blanks"}, {std::string(kChunkBytes, '5'), "one byte, 53"}};
  for (const auto& [chunk, what] : streams) {
    const double ratio = Growth(memo, 1024, false, chunk, what);
    if (ratio > worst) worst = ratio, worstStream = what;
  }

  std::printf("\nCapture path (flush past 200 lines):\n");
  Capture(memo, 4096, 64u << 20, false);
  Capture(memo, 4096, 16u << 20, true);
  Capture(memo, 64, 8u << 20, false);
  Capture(memo, 64, 1u << 20, true);

  std::printf("\nCapture path through the event loop:\n");
  CaptureInEventLoop(memo, 4096, 16u << 20, 0);
  CaptureInEventLoop(memo, 64, 2u << 20, 0);
  // 111111 baud is about 11 KB/s.
  CaptureInEventLoop(memo, 11, 11 * 3000, 1);
  CaptureInEventLoop(memo, 110, 110 * 300, 10);

  PaintCost(memo);

  std::printf("\nA chunk on a box holding 4 MiB of one line, over one on an empty box (medians): %.2f (%s), target <= %.1f\n",
              worst, worstStream, kGrowthTarget);
  std::printf("verdict: %s %.2f x the first chunks' cost (target <= %.1f)\n", worst <= kGrowthTarget ? "ok" : "MISSED",
              worst, kGrowthTarget);
  return 0;
}
