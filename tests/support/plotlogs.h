#pragma once
// Capture logs for the plot tool's tests: the worked cases of the plot rules,
// and random logs that mix every kind of data line (long sweeps running past
// the chart, bytes outside the scale, sync codes in odd places, lone LFs, CR
// line ends, lines that never reach their start point).
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <initializer_list>
#include <random>
#include <utility>
#include <vector>

namespace plotlogs {

inline QByteArray Bytes(std::initializer_list<int> values) {
  QByteArray b;
  for (int v : values) b.append(static_cast<char>(v));
  return b;
}

// The time line, then each data line followed by `lineBreak`.
inline QByteArray Log(const QList<QByteArray>& dataLines, const QByteArray& lineBreak = "\r\n") {
  QByteArray log = "12:34:56" + lineBreak;
  for (const QByteArray& line : dataLines) log += line + lineBreak;
  return log;
}

inline void Write(const QString& path, const QByteArray& content) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
    qFatal("cannot write %s", qPrintable(path));
}

// A sweep of `samples` codes of a slow wave, none of them the sync code.
inline QByteArray Sweep(int samples, int phase) {
  QByteArray b(1, char(50));
  for (int i = 0; i < samples; ++i) {
    int k = (i + phase) % 124;
    k = k < 62 ? k : 123 - k;  // 0..62 and back: the whole scale
    const int code = k < 31 ? 225 + k : 33 + (k - 31);
    b.append(char(code == 50 ? 49 : code));
  }
  return b;
}

// The worked cases, by name: each is a whole log.
inline std::vector<std::pair<const char*, QByteArray>> WorkedLogs() {
  QByteArray longSweep = Bytes({50, 50, 33, 40, 50, 41, 50, 42});
  longSweep.append(QByteArray(350, char(45)));
  QByteArray sixSweeps = Bytes({50, 50, 33, 40, 50, 41, 50, 42, 50, 43, 50, 44, 50, 45});
  QByteArray pages = Bytes({50, 50, 33});
  for (int s = 0; s < 20; ++s) pages += Sweep(5 + 40 * (s % 9), s * 7);
  return {
      {"worked example", Log({Bytes({40, 50, 41, 42, 50, 43, 44, 45, 46, 50, 47, 48})})},
      {"adjacent sync codes at the line start", Log({Bytes({50, 50, 60, 61, 62})})},
      {"sync code followed by another", Log({Bytes({50, 50, 33, 40, 41, 50, 50, 42})})},
      {"sync code after a byte outside the scale", Log({Bytes({50, 50, 33, 40, 100, 50, 41})})},
      {"third sync code opens slot 4", Log({Bytes({50, 50, 33, 40, 50, 41, 50, 42, 50, 50, 44})})},
      {"six sweeps, then the question", Log({sixSweeps + Bytes({46, 47})})},
      {"sixth sync code as the last byte", Log({sixSweeps.chopped(1)})},
      {"two short lines", Log({Bytes({50, 50, 33, 40, 41}), Bytes({50, 50, 33, 42, 43})})},
      {"CR line ends", Log({Bytes({50, 50, 33, 40, 41}), Bytes({50, 50, 33, 42, 43})}, "\r")},
      {"LF inside a line", Log({Bytes({50, 50, 33, 40, 10, 41})}, "\r")},
      {"sync code as last byte, then the next line", Log({Bytes({50, 50, 33, 40, 41, 50}), Bytes({50, 50, 33, 42})})},
      {"sweep of 350 samples runs past the chart", Log({longSweep})},
      {"lines that never reach their start point",
       Log({Bytes({40, 41}), Bytes({40, 50, 41, 42}), Bytes({50, 50, 33}), Bytes({50, 50, 33, 100, 0}),
            Bytes({50, 50, 33, 42})})},
      {"many pages in one line", Log({pages, pages.left(900)})},
      {"empty log", QByteArray()},
      {"only the time line", Log({})},
      {"empty first data line", Log({"", Bytes({50, 50, 33, 40, 41})})},
      {"empty line ends the plot", Log({Bytes({50, 50, 33, 40, 41}), "", Bytes({50, 50, 33, 42, 43})})},
  };
}

// A random log of about `lines` data lines; an empty line, which ends the
// plot, follows a line `endPercent` times in a hundred.
inline QByteArray RandomLog(unsigned seed, int lines, int endPercent = 2) {
  std::mt19937 rng(seed);
  const auto chance = [&](int percent) { return int(rng() % 100) < percent; };
  const auto pick = [&](std::initializer_list<int> from) { return *(from.begin() + rng() % from.size()); };
  QByteArray log = "10:00:00\r\n";
  for (int n = 0; n < lines; ++n) {
    QByteArray line;
    if (chance(20)) line.append(char(pick({40, 100, 0, 250})));  // before the first sync code
    const int sweeps = pick({0, 1, 2, 3, 6, 7, 8, 13, 20});
    for (int s = 0; s < sweeps; ++s) {
      QByteArray sweep = Sweep(pick({0, 1, 2, 9, 60, 280, 310, 420}), int(rng() % 124));
      // Bytes outside the scale, sync codes and line-break bytes in odd places.
      for (int i = 1; i < sweep.size(); ++i)
        if (chance(3)) sweep[i] = char(pick({0, 7, 10, 50, 65, 100, 224, 26, 13}));
      line += sweep;
    }
    if (chance(10)) line.append(char(50));  // a sync code as the last byte
    if (chance(5)) line.append(Bytes({100, 200}));
    log += line;
    // Mostly CR LF; a lone CR now and then; an empty line ends the plot.
    log += chance(10) ? QByteArray("\r") : QByteArray("\r\n");
    if (chance(endPercent)) log += "\r\n";
  }
  if (chance(50)) log.chop(2);
  return log;
}

}  // namespace plotlogs
