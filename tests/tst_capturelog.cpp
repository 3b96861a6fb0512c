// The capture log: its format, the time line, the life of LogFile from one
// capture to the next, and the failures of each writing step.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <functional>
#include <memory>

#include "capturelog.h"
#include "exceptions.h"
#include "timeline.h"

namespace {

QByteArray ReadRaw(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  return f.readAll();
}

void WriteRaw(const std::string& path, const QByteArray& bytes) {
  QFile f(QString::fromStdString(path));
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

// The time lines a log start between `before` and now may have written.
QList<QByteArray> TimeLinesSince(const QTime& before) {
  QList<QByteArray> lines;
  const QTime after = QTime::currentTime();
  for (QTime t = before; t <= after.addSecs(1) && lines.size() < 5; t = t.addSecs(1))
    lines << Bytes(LongTimeText(t, QLocale::system()));
  lines << Bytes(LongTimeText(after, QLocale::system()));
  return lines;
}

// Everything after the time line.
QByteArray Body(const QByteArray& file) { return file.mid(file.indexOf("\r\n") + 2); }

std::string ExpectFailure(const std::function<void()>& step) {
  try {
    step();
  } catch (const EInOutError& e) {
    return e.Message;
  }
  return "<no failure>";
}

}  // namespace

using Scenario = std::function<std::string(const std::string& dir)>;
Q_DECLARE_METATYPE(Scenario)

class TestCaptureLog : public QObject {
  Q_OBJECT
private slots:
  // A fresh folder for every test function and every row.
  void init() {
    tmp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp_->isValid());
  }

  void fileFormat();
  void captureWithoutData();
  void lifecycle();
  void failures_data();
  void failures();
  void logStartAfterFailedFlush();
  void anotherProcessHoldsTheLog();
  void defaultPathIsInTheHomeFolder();

private:
  std::string logPath() const { return (tmp_->path() + "/psocdata.txt").toStdString(); }
  std::unique_ptr<QTemporaryDir> tmp_;
};

void TestCaptureLog::fileFormat() {
  CaptureLog log(logPath());
  const QTime before = QTime::currentTime();
  log.LogStart();
  QCOMPARE(log.LogFile.mode(), TextFile::Mode::Output);

  const std::string block1("first\r\nblock with \x1a, lone \n and \r inside\xff");
  const std::string block2(3000, 'k');
  QVERIFY(!log.Flush("not yet", 200));
  QVERIFY(log.Flush(block1, 201));
  QVERIFY(!log.Flush("again not", 0));
  QVERIFY(log.Flush(block2, 5000));
  log.LogFinish("last");
  QCOMPARE(log.LogFile.mode(), TextFile::Mode::Closed);

  const QByteArray file = ReadRaw(logPath());
  const QByteArray timeLine = file.left(file.indexOf("\r\n"));
  QVERIFY2(TimeLinesSince(before).contains(timeLine), timeLine.constData());
  QCOMPARE(Body(file), Bytes(block1) + "\r\n" + Bytes(block2) + "\r\nlast\r\n");
}

void TestCaptureLog::captureWithoutData() {
  CaptureLog log(logPath());
  const QTime before = QTime::currentTime();
  log.LogStart();
  log.LogFinish("");
  const QByteArray file = ReadRaw(logPath());
  QVERIFY(file.endsWith("\r\n\r\n"));
  QVERIFY(TimeLinesSince(before).contains(file.chopped(4)));
  QCOMPARE(file.count("\r\n"), 2);
}

// The table of LogFile's states, walked from the start of a run through two captures.
void TestCaptureLog::lifecycle() {
  CaptureLog log(logPath());

  // Unbound: a box up to 200 lines is harmless, past that every change fails.
  QVERIFY(!log.Flush("typed", 200));
  QCOMPARE(ExpectFailure([&] { log.Flush("typed", 201); }), "I/O error 102");
  QCOMPARE(log.LogFile.mode(), TextFile::Mode::Unbound);
  QCOMPARE(ReadRaw(logPath()), QByteArray("<missing>"));

  // Unbound, then open: log start creates the file.
  log.LogStart();
  const QByteArray timeLine = ReadRaw(logPath());
  QVERIFY(timeLine.endsWith("\r\n"));

  // Open + flush, and the plotter reading beside the open log.
  QVERIFY(log.Flush("b1", 300));
  QCOMPARE(log.LogFile.mode(), TextFile::Mode::Output);
  {
    TextFile plot;
    plot.AssignFile(log.path());
    plot.Reset();
    plot.ReadLn();
    QCOMPARE(plot.ReadLn(), std::string("b1"));
  }

  // Open + finish: closed and complete.
  log.LogFinish("end1");
  QCOMPARE(ReadRaw(logPath()), timeLine + "b1\r\nend1\r\n");

  // Closed + flush: the late flush reopens the log and leaves it open.
  QVERIFY(log.Flush("end1 and typed", 201));
  QCOMPARE(log.LogFile.mode(), TextFile::Mode::Output);
  QCOMPARE(Body(ReadRaw(logPath())), QByteArray("b1\r\nend1\r\nend1 and typed\r\n"));

  // The plotter still opens it.
  {
    TextFile plot;
    plot.AssignFile(log.path());
    plot.Reset();
    plot.ReadLn();
    QCOMPARE(plot.ReadLn(), std::string("b1"));
  }

  // Open after the late flush + log start: the old handle goes, the file is emptied.
  log.LogStart();
  QCOMPARE(log.LogFile.mode(), TextFile::Mode::Output);
  const QByteArray second = ReadRaw(logPath());
  QCOMPARE(second.count("\r\n"), 1);
  QVERIFY(second.endsWith("\r\n"));

  // Closed + log start: emptied again.
  log.LogFinish("x");
  log.LogStart();
  QCOMPARE(ReadRaw(logPath()).count("\r\n"), 1);
  log.LogFinish("y");

  TextFile plot;
  plot.AssignFile(log.path());
  plot.Reset();
  plot.ReadLn();
  QCOMPARE(plot.ReadLn(), std::string("y"));
  QCOMPARE(plot.ReadLn(), std::string());
}

void TestCaptureLog::failures_data() {
  QTest::addColumn<Scenario>("scenario");
  QTest::addColumn<QString>("message");
  QTest::addColumn<QByteArray>("fileAfter");  // what psocdata.txt holds afterwards

  const QByteArray earlier("earlier capture\r\n");
  auto log = [](const std::string& dir) { return dir + "/psocdata.txt"; };

  QTest::newRow("log start in a missing folder")
      << Scenario([](const std::string& dir) {
           CaptureLog c(dir + "/nofolder/psocdata.txt");
           return ExpectFailure([&] { c.LogStart(); });
         })
      << "Invalid filename" << earlier;
  QTest::newRow("log start under a regular file")
      << Scenario([log](const std::string& dir) {
           CaptureLog c(log(dir) + "/psocdata.txt");
           return ExpectFailure([&] { c.LogStart(); });
         })
      << "Invalid filename" << earlier;
  QTest::newRow("log start while another log holds the file")
      << Scenario([log](const std::string& dir) {
           TextFile holder;
           holder.AssignFile(log(dir));
           holder.Append();
           CaptureLog c(log(dir));
           return ExpectFailure([&] { c.LogStart(); });
         })
      << "I/O error 32" << earlier;
  QTest::newRow("late flush while another writer holds the file")
      << Scenario([log](const std::string& dir) {
           CaptureLog c(log(dir));
           c.LogFile.AssignFile(log(dir));  // closed, as after a finished capture
           TextFile holder;
           holder.AssignFile(log(dir));
           holder.Append();
           return ExpectFailure([&] { c.Flush("lost", 201); });
         })
      << "I/O error 32" << earlier;
  QTest::newRow("log start on a full disk")
      << Scenario([](const std::string&) {
           CaptureLog c("/dev/full");
           return ExpectFailure([&] { c.LogStart(); });
         })
      << "I/O error 112" << earlier;
  QTest::newRow("flush on a full disk")
      << Scenario([](const std::string&) {
           CaptureLog c("/dev/full");
           c.LogFile.AssignFile(c.path());
           return ExpectFailure([&] { c.Flush("x", 201); });
         })
      << "I/O error 112" << earlier;
  QTest::newRow("finish on a full disk")
      << Scenario([](const std::string&) {
           CaptureLog c("/dev/full");
           c.LogFile.AssignFile(c.path());
           return ExpectFailure([&] { c.LogFinish("x"); });
         })
      << "I/O error 112" << earlier;
  QTest::newRow("flush after the file was deleted")
      << Scenario([log](const std::string& dir) {
           CaptureLog c(log(dir));
           c.LogStart();
           QFile::remove(QString::fromStdString(log(dir)));
           return ExpectFailure([&] { c.Flush("x", 201); });
         })
      << "File not found" << QByteArray("<missing>");
  QTest::newRow("finish after the file was deleted")
      << Scenario([log](const std::string& dir) {
           CaptureLog c(log(dir));
           c.LogStart();
           QFile::remove(QString::fromStdString(log(dir)));
           return ExpectFailure([&] { c.LogFinish("x"); });
         })
      << "File not found" << QByteArray("<missing>");
}

void TestCaptureLog::failures() {
  QFETCH(Scenario, scenario);
  QFETCH(QString, message);
  QFETCH(QByteArray, fileAfter);
  WriteRaw(logPath(), "earlier capture\r\n");
  QCOMPARE(QString::fromStdString(scenario(tmp_->path().toStdString())), message);
  QCOMPARE(ReadRaw(logPath()), fileAfter);
}

// Whatever a failed step left LogFile in, the next capture starts afresh.
void TestCaptureLog::logStartAfterFailedFlush() {
  CaptureLog log(logPath());
  log.LogStart();
  QFile::remove(QString::fromStdString(logPath()));
  QCOMPARE(ExpectFailure([&] { log.Flush("lost", 201); }), "File not found");
  log.LogStart();
  log.LogFinish("fresh");
  QCOMPARE(Body(ReadRaw(logPath())), QByteArray("fresh\r\n"));
}

// Another program writing the log: refused, and the file is left as it was.
void TestCaptureLog::anotherProcessHoldsTheLog() {
  const std::string path = logPath();
  WriteRaw(path, "earlier capture\r\n");
  int ready[2], release[2];
  QVERIFY(::pipe(ready) == 0 && ::pipe(release) == 0);

  const pid_t child = ::fork();
  QVERIFY(child >= 0);
  if (child == 0) {
    // Only system calls here: take the writer's lock as the log does, then wait.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    const char ok = (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lk) == 0) ? '1' : '0';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
    char c;
    if (::read(release[0], &c, 1) < 0) ::_exit(1);
    ::_exit(0);
  }

  char ok = 0;
  QCOMPARE(::read(ready[0], &ok, 1), ssize_t(1));
  QCOMPARE(ok, '1');
  CaptureLog log(path);
  const std::string message = ExpectFailure([&] { log.LogStart(); });
  const QByteArray held = ReadRaw(path);

  const char go = 'g';
  QCOMPARE(::write(release[1], &go, 1), ssize_t(1));
  int status = 0;
  ::waitpid(child, &status, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);

  QCOMPARE(message, std::string("I/O error 32"));
  QCOMPARE(held, QByteArray("earlier capture\r\n"));
  log.LogStart();  // free again once the other program let go
  log.LogFinish("");
  QVERIFY(ReadRaw(path).endsWith("\r\n\r\n"));
}

void TestCaptureLog::defaultPathIsInTheHomeFolder() {
  const QByteArray home = qgetenv("HOME");
  qputenv("HOME", "/some/home");
  const std::string path = CaptureLogPath();
  qputenv("HOME", home);
  QCOMPARE(path, std::string("/some/home/psocdata.txt"));
}

QTEST_GUILESS_MAIN(TestCaptureLog)
#include "tst_capturelog.moc"
