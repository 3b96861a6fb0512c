// Received chunks through the incoming-data box into the capture log: bytes per
// second through box and log, beside writing the same blocks to a file alone
// (the limit), and the cost of a chunk as the box fills from empty to 200 lines.
//   QT_QPA_PLATFORM=offscreen build/bench/bench_capture [MB]
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <random>

#include "capturelog.h"
#include "codescale.h"
#include "memo.h"
#include "textfile.h"
#include "windowfont.h"

namespace {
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

struct Run {
  double seconds;
  std::vector<size_t> blockSizes;
};

Run ThroughBoxAndLog(TMemo& memo, const std::string& path, const std::string& stream, size_t chunk) {
  CaptureLog log(path);
  Run run{};
  memo.OnChange = [&] {
    const size_t size = memo.Text().size();
    if (log.Flush(memo.Text(), memo.LineCount())) {
      run.blockSizes.push_back(size);
      memo.Clear();
    }
  };
  log.LogStart();
  QElapsedTimer t;
  t.start();
  for (size_t at = 0; at < stream.size(); at += chunk) memo.AppendText(std::string_view(stream).substr(at, chunk));
  log.LogFinish(memo.Text());
  run.seconds = t.nsecsElapsed() / 1e9;
  memo.OnChange = nullptr;
  return run;
}

double FileAlone(const std::string& path, const std::string& stream, const std::vector<size_t>& blocks) {
  TextFile f;
  f.AssignFile(path);
  QElapsedTimer t;
  t.start();
  f.Rewrite();
  f.WriteLn("12:00:00");
  size_t at = 0;
  for (size_t b : blocks) {
    f.Append();
    f.WriteLn(std::string_view(stream).substr(at, b));
    at += b;
  }
  f.Append();
  f.WriteLn(std::string_view(stream).substr(at));
  f.CloseFile();
  return t.nsecsElapsed() / 1e9;
}

// Chunk cost by how many lines the box held before the chunk.
void GrowthTo200Lines(TMemo& memo, const std::string& stream, size_t chunk) {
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
  std::printf("  last/first bucket: %.2f\n", (ns[kBuckets - 1] / count[kBuckets - 1]) / (ns[0] / count[0]));
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  QTemporaryDir dir;
  QWidget window;
  window.setFont(WindowFont());
  TMemo memo(&window);
  memo.setGeometry(888, 424, 121, 217);
  window.resize(1024, 720);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) std::printf("(window not exposed)\n");

  const std::string stream = DeviceStream(megabytes << 20);
  const std::string boxLog = (dir.path() + "/box.txt").toStdString();
  const std::string alone = (dir.path() + "/alone.txt").toStdString();
  constexpr size_t kChunk = 4096;
  // Alternate the two paths so that both see the same machine.
  double boxSeconds = 1e9, fileSeconds = 1e9;
  std::vector<size_t> blocks;
  for (int i = 0; i < 3; ++i) {
    Run r = ThroughBoxAndLog(memo, boxLog, stream, kChunk);
    boxSeconds = std::min(boxSeconds, r.seconds);
    blocks = r.blockSizes;
    fileSeconds = std::min(fileSeconds, FileAlone(alone, stream, blocks));
  }
  const double mb = stream.size() / 1e6;
  std::printf("%.0f MB in %zu-byte chunks, %zu blocks of ~%zu bytes\n", mb, kChunk, blocks.size(),
              blocks.empty() ? 0 : blocks[0]);
  std::printf("box and log : %8.1f MB/s\n", mb / boxSeconds);
  std::printf("file alone  : %8.1f MB/s\n", mb / fileSeconds);
  std::printf("ratio       : %8.2f  (target >= 0.5)\n", fileSeconds / boxSeconds);
  GrowthTo200Lines(memo, stream, 64);
  GrowthTo200Lines(memo, stream, 16);
  return 0;
}
