// What keeping the previous capture adds to "Open Port" in the real window: the
// click with a log holding a capture of SIZE MB, kept by a second name on the
// same disk and, where a tmpfs can be mounted (root), copied in the background
// from another disk, beside the same click with a log that holds no capture (the
// baseline: the log is emptied, nothing is kept). Runs alternate in one session.
//   QT_QPA_PLATFORM=offscreen build/bench/bench_app_history [SIZE MB] [runs]
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "capturelog.h"
#include "smalldisk.h"
#include "testsupport.h"
#include "unit1.h"

namespace {

constexpr double kTargetMs = 20;  // more than this on top of the baseline is felt at a click

void WriteLog(const QString& path, qint64 megabytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::exit(2);
  f.write("12:00:00\r\n");
  const QByteArray block(1 << 20, '7');
  for (qint64 i = 0; i < megabytes; ++i) f.write(block);
  f.write("\r\n");
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

class Window {
public:
  explicit Window(const QString& home) {
    qputenv("HOME", home.toLocal8Bit());
    form_ = std::make_unique<TForm1>(dialogs_, "datalogger");
    form_->ComboBox1->setCurrentIndex(-1);  // no port: only the log start is timed
  }
  TForm1& form() { return *form_; }
  // "Open Port" (timed) and "Close Port" on a log just written.
  double OpenPortMs(const QString& log, qint64 megabytes) {
    if (megabytes > 0) WriteLog(log, megabytes);
    else {
      QFile f(log);
      if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write("12:00:00\r\n");
    }
    QElapsedTimer t;
    t.start();
    form_->bopen->click();
    const double ms = t.nsecsElapsed() / 1e6;
    form_->bclose->click();
    QCoreApplication::processEvents();
    return ms;
  }

private:
  FakeDialogs dialogs_;
  std::unique_ptr<TForm1> form_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const qint64 megabytes = argc > 1 ? std::atoll(argv[1]) : 64;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  qunsetenv("XDG_DATA_HOME");
  qputenv("DATALOGGER_HISTORY_LIMIT", "3 100G");

  QTemporaryDir home;
  Window same(home.path());
  const QString log = home.path() + "/psocdata.txt";
  std::vector<double> baseline, linked;
  for (int i = 0; i < runs; ++i) {
    baseline.push_back(same.OpenPortMs(log, 0));
    linked.push_back(same.OpenPortMs(log, megabytes));
  }
  std::printf("Open Port, %lld MB capture in the log, %d runs each (median ms):\n", megabytes, runs);
  std::printf("  baseline, no capture to keep   : %7.2f\n", Median(baseline));
  std::printf("  kept by a second name          : %7.2f\n", Median(linked));
  double worst = Median(linked) - Median(baseline);

  // The log on a disk of its own, the history on the temporary folder's.
  QTemporaryDir otherHome, data;
  SmallDisk disk(otherHome.path(), QByteArray::number(megabytes * 2 + 8) + "m");
  if (disk.mounted()) {
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    Window other(otherHome.path());
    const QString otherLog = otherHome.path() + "/psocdata.txt";
    std::vector<double> otherBaseline, copied, copyMs;
    for (int i = 0; i < runs; ++i) {
      otherBaseline.push_back(other.OpenPortMs(otherLog, 0));
      copied.push_back(other.OpenPortMs(otherLog, megabytes));
      QElapsedTimer t;
      t.start();
      other.form().log().History.WaitForBackgroundWork();
      copyMs.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("  other disk, baseline           : %7.2f\n", Median(otherBaseline));
    std::printf("  other disk, copy in background : %7.2f  (the copy itself then took %.1f ms more)\n",
                Median(copied), Median(copyMs));
    worst = std::max(worst, Median(copied) - Median(otherBaseline));
  } else {
    std::printf("  other disk: skipped, %s\n", qPrintable(disk.why()));
  }
  std::printf("verdict: %s %.2f ms added to Open Port (target < %.0f ms)\n", worst < kTargetMs ? "ok" : "MISSED",
              worst, kTargetMs);
  return 0;
}
