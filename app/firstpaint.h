#pragma once
// For start-up measurements: when DATALOGGER_BENCH_FIRST_PAINT is set, the
// window writes "painted" to stdout once its first frame is painted, and the
// program ends.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>

class FirstPaintReporter : public QObject {
public:
  static void InstallOn(QWidget* w) {
    if (qEnvironmentVariableIsSet("DATALOGGER_BENCH_FIRST_PAINT")) w->installEventFilter(new FirstPaintReporter(w));
  }

protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && !done_) {
      done_ = true;
      QTimer::singleShot(0, [] {
        std::fputs("painted\n", stdout);
        std::fflush(stdout);
        QApplication::quit();
      });
    }
    return QObject::eventFilter(o, e);
  }

private:
  using QObject::QObject;
  bool done_ = false;
};
