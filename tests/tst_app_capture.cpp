// The capture log as the window writes it: the box flushed past 200 lines, the
// last block at "Close Port", the late flush, and the failures of each step.
#include "appfixture.h"
#include "capturelog.h"
#include "exceptions.h"

namespace {
QByteArray lines(int n) {
  QByteArray t;
  for (int i = 0; i < n; ++i) t += "line " + QByteArray::number(i) + "\r\n";
  return t;
}
void append(TMemo* memo, const QByteArray& bytes) { memo->AppendText(std::string_view(bytes.data(), bytes.size())); }
QByteArray text(TMemo* memo) { return QByteArray::fromStdString(memo->Text()); }
}  // namespace

class TestCapture : public QObject {
  Q_OBJECT
private slots:
  void captureWithoutDataIsTimeLineAndEmptyBlock();
  void flushesAtTheFirstChangePast200Lines_data();
  void flushesAtTheFirstChangePast200Lines();
  void wrappedStreamPassing200TwiceGivesThreeBlocks();
  void everyByteSurvivesBoxAndLogWithUserEdits();
  void clearTextDiscardsUnflushedText();
  void lateFlushThenNewCaptureAndPlot();
  void flushBeforeFirstLogStartFailsWith102();
  void logStartFailures_data();
  void logStartFailures();
  void fullDiskAtFlushKeepsBoxAndFile();
};

void TestCapture::captureWithoutDataIsTimeLineAndEmptyBlock() {
  AppFixture app;
  app.startLogWithoutPort();
  QVERIFY(app.capturing());
  app.form->bclose->click();
  const QByteArray log = app.log();
  QVERIFY2(QRegularExpression("^\\d{1,2}:\\d\\d:\\d\\d\r\n\r\n$").match(QString::fromLatin1(log)).hasMatch(),
           log.constData());
  // The failed opening was shown; closing raised nothing of its own.
  QCOMPARE(app.errorTexts().size(), size_t(1));
  QVERIFY(QString::fromStdString(app.errorTexts()[0]).startsWith("Unable to open com port (win error code: "));
  QVERIFY(app.form->BitBtn1->isEnabled());
}

void TestCapture::flushesAtTheFirstChangePast200Lines_data() {
  QTest::addColumn<int>("lineCount");
  QTest::addColumn<bool>("flushed");
  QTest::newRow("200 lines") << 200 << false;
  QTest::newRow("201 lines") << 201 << true;
}

void TestCapture::flushesAtTheFirstChangePast200Lines() {
  QFETCH(int, lineCount);
  QFETCH(bool, flushed);
  AppFixture app;
  app.startLogWithoutPort();
  const QByteArray t = lines(lineCount - 1) + "last";
  append(app.form->Memo1, t);
  QCOMPARE(text(app.form->Memo1).isEmpty(), flushed);
  app.form->bclose->click();
  QCOMPARE(app.blocks(), flushed ? t + "\r\n" + "\r\n" : t + "\r\n");
}

void TestCapture::wrappedStreamPassing200TwiceGivesThreeBlocks() {
  AppFixture app;
  app.startLogWithoutPort();
  TMemo* memo = app.form->Memo1;
  QByteArray sent, expectedBlocks;
  QByteArray shown;  // what the box holds since the last flush
  int flushes = 0;
  for (int i = 0; flushes < 2; ++i) {
    const QByteArray chunk(7, char(33 + i % 32));  // no line breaks: the box wraps
    append(memo, chunk);
    sent += chunk;
    shown += chunk;
    if (text(memo).isEmpty()) {
      expectedBlocks += shown + "\r\n";
      shown.clear();
      ++flushes;
    } else {
      QVERIFY(memo->LineCount() <= 200);
    }
  }
  append(memo, "tail");
  app.form->bclose->click();
  QCOMPARE(app.blocks(), expectedBlocks + "tail\r\n");
  // Each block is a little more than 200 box widths of text.
  const QList<QByteArray> parts = app.blocks().split('\n');
  QVERIFY(parts[0].size() > 200 * 10);
}

void TestCapture::everyByteSurvivesBoxAndLogWithUserEdits() {
  AppFixture app;
  app.startLogWithoutPort();
  TMemo* memo = app.form->Memo1;
  QByteArray all;
  for (int b = 1; b < 256; ++b) all += char(b);
  append(memo, all.left(100));
  memo->setFocus();
  QTest::keyClicks(memo, "ab");  // typed at the caret
  append(memo, all.mid(100));
  const QByteArray t = text(memo);
  QVERIFY(t.endsWith(all.mid(100)));
  QVERIFY(t.contains(all.left(100)));
  QCOMPARE(t.size(), all.size() + 2);
  app.form->bclose->click();
  QCOMPARE(app.blocks(), t + "\r\n");
}

void TestCapture::clearTextDiscardsUnflushedText() {
  AppFixture app;
  app.startLogWithoutPort();
  append(app.form->Memo1, "gone");
  app.form->Button3->click();
  append(app.form->Memo1, "kept");
  app.form->bclose->click();
  QCOMPARE(app.blocks(), QByteArray("kept\r\n"));
  QCOMPARE(text(app.form->Memo1), QByteArray("kept"));  // the box keeps its text
}

void TestCapture::lateFlushThenNewCaptureAndPlot() {
  AppFixture app;
  app.startLogWithoutPort();
  append(app.form->Memo1, "first");
  app.form->bclose->click();
  // Typing after "Close Port" takes the box past 200 lines: a new block, which
  // still holds what the log finish wrote.
  append(app.form->Memo1, "\r\n" + lines(200));
  QVERIFY(text(app.form->Memo1).isEmpty());
  QCOMPARE(app.blocks(), "first\r\nfirst\r\n" + lines(200) + "\r\n");
  QVERIFY(app.form->log().LogFile.mode() == TextFile::Mode::Output);
  // "Draw" reads the log although the capture log is still open.
  app.form->BitBtn1->click();
  QCOMPARE(app.errorTexts().size(), size_t(1));  // only the failed opening
  // A new capture starts the log afresh.
  app.startLogWithoutPort();
  append(app.form->Memo1, "second");
  app.form->bclose->click();
  QCOMPARE(app.blocks(), QByteArray("second\r\n"));
}

void TestCapture::flushBeforeFirstLogStartFailsWith102() {
  AppFixture app;
  append(app.form->Memo1, lines(201));
  QCOMPARE(app.errorTexts(), std::vector<std::string>{"I/O error 102."});
  QCOMPARE(text(app.form->Memo1), lines(201));
  append(app.form->Memo1, "x");
  QCOMPARE(app.errorTexts().size(), size_t(2));
  QVERIFY(!QFile::exists(app.logPath()));
}

void TestCapture::logStartFailures_data() {
  QTest::addColumn<QString>("setup");
  QTest::addColumn<QString>("message");
  QTest::newRow("home folder missing") << "missing" << "Invalid filename.";
  QTest::newRow("home is a regular file") << "file" << "Invalid filename.";
  QTest::newRow("held by another writer") << "held" << "I/O error 32.";
}

void TestCapture::logStartFailures() {
  QFETCH(QString, setup);
  QFETCH(QString, message);
  QTemporaryDir outer;
  AppFixture app;
  TextFile other;
  if (setup == "held") {
    QFile f(app.logPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("precious\r\n");
    f.close();
    other.AssignFile(app.logPath().toStdString());
    other.Append();
  }
  // The window's log path was fixed at its creation; move the folder away.
  if (setup == "missing") QVERIFY(QDir(app.home.path()).removeRecursively());
  if (setup == "file") {
    QVERIFY(QDir(app.home.path()).removeRecursively());
    QFile f(app.home.path());
    QVERIFY(f.open(QIODevice::WriteOnly));
  }
  app.startLogWithoutPort();
  QCOMPARE(app.errorTexts(), std::vector<std::string>{message.toStdString()});
  // "Draw" disabled, "Open Port" still shown, the box empty.
  QVERIFY(!app.form->BitBtn1->isEnabled());
  QVERIFY(!app.form->bopen->isHidden());
  QVERIFY(app.form->bclose->isHidden());
  if (setup == "held") QCOMPARE(app.log(), QByteArray("precious\r\n"));
  if (setup == "file") QFile::remove(app.home.path());
}

void TestCapture::fullDiskAtFlushKeepsBoxAndFile() {
  AppFixture app;
  app.startLogWithoutPort();
  // The log now lives on a full disk.
  app.form->log().LogFile.CloseFile();
  app.form->log().LogFile.AssignFile("/dev/full");
  app.form->log().LogFile.Append();
  append(app.form->Memo1, lines(201));
  QCOMPARE(app.errorTexts().back(), std::string("I/O error 112."));
  QCOMPARE(text(app.form->Memo1), lines(201));
}

QTEST_MAIN(TestCapture)
#include "tst_app_capture.moc"
