// The capture log as the window writes it: the box flushed past 200 lines, the
// last block at "Close Port", the late flush, and the failures of each step.
#include <sys/stat.h>

#include <QLabel>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "appfixture.h"
#include "capturehistory.h"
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

// By a path of bytes, which a QString could not carry.
QByteArray readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

// The captures the history holds, in their order, oldest first.
QList<QByteArray> kept(const std::string& folder) {
  QList<QByteArray> captures;
  for (const CaptureHistory::Entry& e : CaptureHistory::List(folder)) captures << readBytes(e.path);
  return captures;
}

std::string historyOf(const AppFixture& app) {
  return (app.home.path() + "/.local/share/datalogger/captures").toStdString();
}
}  // namespace

class TestCapture : public QObject {
  Q_OBJECT
private slots:
  // The history goes to each window's own home folder.
  void initTestCase() {
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("DATALOGGER_HISTORY_LIMIT");
  }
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
  void openPortKeepsThePreviousCapture_data();
  void openPortKeepsThePreviousCapture();
  void homeFolderNameThatIsNotUtf8();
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

// Whatever "Open Port" then does, the capture the log held is in the history,
// byte for byte; a log that held no capture adds nothing.
void TestCapture::openPortKeepsThePreviousCapture_data() {
  QTest::addColumn<QString>("baudText");
  QTest::addColumn<QString>("failure");  // of the second "Open Port", besides the missing port
  QTest::newRow("Open Port") << "111111" << "";
  QTest::newRow("Open Port with a mistyped baud rate") << "11111l" << "'11111l' is not a valid integer value.";
}

void TestCapture::openPortKeepsThePreviousCapture() {
  QFETCH(QString, baudText);
  QFETCH(QString, failure);
  AppFixture app;
  app.startLogWithoutPort();
  append(app.form->Memo1, lines(250));
  append(app.form->Memo1, "the last of it");
  app.form->bclose->click();
  const QByteArray first = app.log();

  app.form->ComboBox2->setEditText(baudText);
  app.startLogWithoutPort();
  QCoreApplication::processEvents();
  QCOMPARE(kept(historyOf(app)), QList<QByteArray>{first});
  if (!failure.isEmpty()) QCOMPARE(QString::fromStdString(app.errorTexts().back()), failure);

  // The failed or empty capture that follows is no capture to keep.
  app.form->bclose->click();
  app.form->ComboBox2->setEditText("111111");
  app.startLogWithoutPort();
  QCoreApplication::processEvents();
  QCOMPARE(kept(historyOf(app)), QList<QByteArray>{first});
  for (const std::string& e : app.errorTexts()) QVERIFY2(!QString::fromStdString(e).contains("not kept"), e.c_str());
}

// A home folder whose name is not UTF-8 is the folder written and read, end to
// end: log start, flush, log finish, "Draw", and the history.
void TestCapture::homeFolderNameThatIsNotUtf8() {
  QTemporaryDir outer;
  const std::string home = outer.path().toStdString() + "/caf\xe9\xff";
  QCOMPARE(::mkdir(home.c_str(), 0700), 0);
  // QTemporaryDir finds the folder by a QString, which cannot name it.
  struct RemovedAtTheEnd {
    std::string path;
    ~RemovedAtTheEnd() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } removed{home};
  const QByteArray before = qgetenv("HOME");
  qputenv("HOME", QByteArray::fromStdString(home));
  FakeDialogs dialogs;
  auto form = std::make_unique<TForm1>(dialogs, "datalogger");
  qputenv("HOME", before);
  auto errors = [&] { return dialogs.errors().size(); };
  QCOMPARE(form->Label6->text(), QString("data to file ~/psocdata.txt"));
  QCOMPARE(form->log().path(), home + "/psocdata.txt");

  form->ComboBox1->setCurrentIndex(-1);
  form->bopen->click();
  QCOMPARE(errors(), size_t(1));  // the missing port, nothing else
  append(form->Memo1, lines(201));
  QVERIFY(text(form->Memo1).isEmpty());
  append(form->Memo1, "tail");
  form->bclose->click();
  const QByteArray log = readBytes(home + "/psocdata.txt");
  QVERIFY(log.endsWith("\r\n" + lines(201) + "\r\ntail\r\n"));
  form->BitBtn1->click();
  QCOMPARE(errors(), size_t(1));

  form->bopen->click();
  QCoreApplication::processEvents();
  QCOMPARE(errors(), size_t(2));
  QCOMPARE(kept(home + "/.local/share/datalogger/captures"), QList<QByteArray>{log});
}

QTEST_MAIN(TestCapture)
#include "tst_app_capture.moc"
