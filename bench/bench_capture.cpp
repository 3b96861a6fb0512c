// Received chunks through the real window's incoming-data box into its capture
// log: each chunk goes into the box as the receiving handler puts it there, the
// box's change handler applies the window's flush-then-clear rule, the log
// appends each block. Beside it, in the same run, the file alone: the same
// blocks written to a file opened once, which is what the log must write anyway
// without the box, the rule, or a reopening of the file per block. Then the
// cost of a chunk as a box fills from empty to 200 lines.
//
// Targets: box and log reach at least half the file alone's rate; a chunk into
// a box of 150..199 lines costs at most 1.5 x one into an empty box. The box
// keeps its layout chunk by chunk; a chunk cost that grew with the text would
// let a busy line fall behind the closer the box comes to its flush.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_capture [MB]
#include <QApplication>
#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "codescale.h"
#include "memo.h"
#include "portfixture.h"
#include "textfile.h"
#include "verdict.h"
#include "windowfont.h"

namespace {

constexpr size_t kChunk = 4096;
constexpr double kTargetRatio = 0.5;
constexpr double kTargetGrowth = 1.5;

// A device stream: sync codes and sweeps of sample codes, no line breaks.
std::string DeviceStream(size_t bytes) {
  std::string s;
  s.reserve(bytes);
  std::mt19937 rng(7);
  for (size_t i = 0; s.size() < bytes; ++i) {
    if (i % 301 == 0)
      s += char(kSyncCode);
    else
      s += char(ScaleCode(int(31 + 30 * std::sin(i * 0.05)) + int(rng() % 2)));
  }
  return s;
}

struct BoxRun {
  double seconds = 0;
  std::vector<QByteArray> flushed;  // the blocks the rule wrote while the chunks came
  bool exact = false;               // the log holds the stream, and nothing was shown
};

// "Open Port" on the pty starts the log; the chunks are timed; "Close Port"
// writes the last block and closes the log, which is then read back.
BoxRun ThroughBoxAndLog(PortFixture& f, const std::string& stream) {
  BoxRun run;
  if (!f.openPty()) return run;
  TMemo& box = *f.form().Memo1;
  const std::string_view all(stream);
  QElapsedTimer t;
  t.start();
  for (size_t at = 0; at < all.size(); at += kChunk) box.AppendText(all.substr(at, kChunk));
  run.seconds = t.nsecsElapsed() / 1e9;
  f.form().bclose->click();

  QList<QByteArray> blocks = f.app->blocks().split('\n');
  for (QByteArray& b : blocks) b.chop(1);  // the CR
  if (!blocks.isEmpty()) blocks.removeLast();  // after the last CR LF
  run.exact = f.app->dialogs.shown.empty() && blocks.join() == QByteArray::fromStdString(stream);
  if (!blocks.isEmpty()) blocks.removeLast();  // written by "Close Port"
  run.flushed.assign(blocks.begin(), blocks.end());
  return run;
}

// The same blocks, each ended by CR LF as the log ends them, into a file opened
// once; opening and closing are not timed.
double FileAlone(const std::string& path, const std::vector<QByteArray>& blocks) {
  TextFile f;
  f.AssignFile(path);
  f.Rewrite();
  f.WriteLn("12:00:00");
  QElapsedTimer t;
  t.start();
  for (const QByteArray& b : blocks) f.WriteLn(std::string_view(b.constData(), size_t(b.size())));
  const double seconds = t.nsecsElapsed() / 1e9;
  f.CloseFile();
  return seconds;
}

size_t Bytes(const std::vector<QByteArray>& blocks) {
  size_t n = 0;
  for (const QByteArray& b : blocks) n += size_t(b.size());
  return n;
}

// Chunk cost by how many lines the box held before the chunk; returns the cost
// in the last bucket over that in the first.
double GrowthTo200Lines(TMemo& memo, const std::string& stream, size_t chunk) {
  constexpr int kBuckets = 4;
  double ns[kBuckets] = {};
  int count[kBuckets] = {};
  memo.Clear();
  for (int round = 0; round < 400; ++round) {
    for (size_t at = 0;; at += chunk) {
      const int lines = memo.LineCount();
      if (lines >= 200) break;
      QElapsedTimer t;
      t.start();
      memo.AppendText(std::string_view(stream).substr(at % (stream.size() - chunk), chunk));
      const int b = std::min(kBuckets - 1, lines / (200 / kBuckets));
      ns[b] += t.nsecsElapsed();
      ++count[b];
    }
    memo.Clear();
  }
  std::printf("\n%zu-byte chunks as the box fills (lines before the chunk -> mean us per chunk):\n", chunk);
  for (int b = 0; b < kBuckets; ++b)
    std::printf("  %3d..%3d lines: %6.2f us  (%d chunks)\n", b * 50, b * 50 + 49, ns[b] / count[b] / 1e3, count[b]);
  const double growth = (ns[kBuckets - 1] / count[kBuckets - 1]) / (ns[0] / count[0]);
  std::printf("  last/first bucket: %.2f (target <= %.1f)\n", growth, kTargetGrowth);
  return growth;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  PortFixture f;
  if (!f.pty.ok()) {
    std::fprintf(stderr, "no pseudo-terminal\n");
    return 1;
  }
  f.form().show();
  if (!QTest::qWaitForWindowExposed(&f.form())) std::printf("(window not exposed)\n");

  const std::string stream = DeviceStream(megabytes << 20);
  const std::string alone = (f.app->home.path() + "/alone.txt").toStdString();
  // Alternate the two so that both see the same machine.
  double boxSeconds = 1e9, fileSeconds = 1e9;
  BoxRun run;
  bool exact = true;
  for (int i = 0; i < 3; ++i) {
    run = ThroughBoxAndLog(f, stream);
    exact = exact && run.exact;
    boxSeconds = std::min(boxSeconds, run.seconds);
    fileSeconds = std::min(fileSeconds, FileAlone(alone, run.flushed));
  }
  const double mb = stream.size() / 1e6, flushedMb = Bytes(run.flushed) / 1e6;
  const double boxRate = mb / boxSeconds, fileRate = flushedMb / fileSeconds;
  std::printf("%.0f MB in %zu-byte chunks, %zu blocks of ~%zu bytes, log %s\n", mb, kChunk, run.flushed.size(),
              run.flushed.empty() ? size_t(0) : size_t(run.flushed[0].size()), exact ? "byte-exact" : "WRONG");
  std::printf("box and log : %8.1f MB/s\n", boxRate);
  std::printf("file alone  : %8.1f MB/s\n", fileRate);
  const double ratio = boxRate / fileRate;
  std::printf("ratio       : %8.2f  (target >= %.1f)\n", ratio, kTargetRatio);

  // A box of its own, as the window places it: the window's box would flush
  // into the closed log on its 201st line.
  QWidget window;
  window.setFont(WindowFont());
  TMemo box(&window);
  box.setGeometry(f.form().Memo1->geometry());
  window.resize(f.form().size());
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) std::printf("(window not exposed)\n");
  const double growth64 = GrowthTo200Lines(box, stream, 64);
  const double growth = std::max(growth64, GrowthTo200Lines(box, stream, 16));

  char figure[160], target[64];
  std::snprintf(figure, sizeof figure, "%.2f of the file alone, chunk cost x%.2f at 150..199 lines%s", ratio, growth,
                exact ? "" : ", log WRONG");
  std::snprintf(target, sizeof target, ">= %.1f, <= %.1f", kTargetRatio, kTargetGrowth);
  PrintVerdict(exact && ratio >= kTargetRatio && growth <= kTargetGrowth, figure, target);
  return exact ? 0 : 1;
}
