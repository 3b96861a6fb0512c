#pragma once
// The main window in a home folder of its own, with the message boxes recorded.
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "memo.h"
#include "testsupport.h"
#include "unit1.h"

class AppFixture {
public:
  AppFixture() {
    qputenv("HOME", home.path().toLocal8Bit());
    form = std::make_unique<TForm1>(dialogs, "datalogger");
  }
  ~AppFixture() { form.reset(); }

  QString logPath() const { return home.path() + "/psocdata.txt"; }
  QByteArray log() const {
    QFile f(logPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // The log without its time line.
  QByteArray blocks() const {
    const QByteArray all = log();
    const int end = all.indexOf("\r\n");
    return end < 0 ? QByteArray() : all.mid(end + 2);
  }
  std::vector<std::string> errorTexts() const {
    std::vector<std::string> r;
    for (auto& e : dialogs.errors()) r.push_back(e.text);
    return r;
  }
  // "Open Port" with no port chosen: the log is started, the opening fails.
  void startLogWithoutPort() {
    form->ComboBox1->setCurrentIndex(-1);
    form->bopen->click();
  }
  bool capturing() const { return !form->bclose->isHidden() && form->bopen->isHidden(); }

  QTemporaryDir home;
  FakeDialogs dialogs;
  std::unique_ptr<TForm1> form;
};
