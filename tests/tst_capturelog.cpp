// The capture log: its format, the time line, the life of LogFile from one
// capture to the next, and the failures of each writing step.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>

#include "capturelog.h"
#include "exceptions.h"
#include "fifounblocker.h"
#include "smalldisk.h"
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

// Reads one byte from a pipe, waiting at most `ms`; 0 when nothing came.
char ReadByte(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  char c = 0;
  if (::poll(&p, 1, ms) == 1 && ::read(fd, &c, 1) == 1) return c;
  return 0;
}

}  // namespace

using Scenario = std::function<std::string(const std::string& dir)>;
Q_DECLARE_METATYPE(Scenario)

class TestCaptureLog : public QObject {
  Q_OBJECT
private slots:
  // The history of every log goes to a folder of the test's own.
  void initTestCase() {
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("DATALOGGER_HISTORY_LIMIT");
    qputenv("HOME", dataHome_.path().toLocal8Bit());
  }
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
  void secondCopyNeverGetsInDuringACapture();
  void failedFlushOnAFullDiskIsCutBack_data();
  void failedFlushOnAFullDiskIsCutBack();
  void defaultPathIsInTheHomeFolder_data();
  void defaultPathIsInTheHomeFolder();

private:
  QTemporaryDir dataHome_;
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
  // Neither may hold the window: refused at once, whether or not anyone is at
  // the other end.
  QTest::newRow("log start on a FIFO")
      << Scenario([](const std::string& dir) {
           const std::string fifo = dir + "/fifo";
           if (::mkfifo(fifo.c_str(), 0600) != 0) return std::string("<no FIFO>");
           FifoUnblocker guard(fifo, std::chrono::seconds(2));
           CaptureLog c(fifo);
           const std::string message = ExpectFailure([&] { c.LogStart(); });
           return guard.Stop() ? "<waited for the FIFO's reader> " + message : message;
         })
      << "File is a FIFO, not a regular file" << earlier;
  QTest::newRow("log start on a FIFO with a reader")
      << Scenario([](const std::string& dir) {
           const std::string fifo = dir + "/fifo";
           if (::mkfifo(fifo.c_str(), 0600) != 0) return std::string("<no FIFO>");
           const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
           CaptureLog c(fifo);
           const std::string message = ExpectFailure([&] { c.LogStart(); });
           ::close(reader);
           return message;
         })
      << "File is a FIFO, not a regular file" << earlier;
  QTest::newRow("log start on a socket")
      << Scenario([](const std::string& dir) {
           const std::string path = dir + "/sock";
           const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
           sockaddr_un addr{};
           addr.sun_family = AF_UNIX;
           std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
           if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return std::string("<no socket>");
           CaptureLog c(path);
           const std::string message = ExpectFailure([&] { c.LogStart(); });
           ::close(fd);
           return message;
         })
      << "File is a socket, not a regular file" << earlier;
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

// The home folder is taken as the system gives it, byte for byte.
void TestCaptureLog::defaultPathIsInTheHomeFolder_data() {
  QTest::addColumn<QByteArray>("home");
  QTest::addColumn<QByteArray>("path");
  QTest::newRow("plain") << QByteArray("/some/home") << QByteArray("/some/home/psocdata.txt");
  QTest::newRow("trailing slash") << QByteArray("/some/home/") << QByteArray("/some/home/psocdata.txt");
  QTest::newRow("the root") << QByteArray("/") << QByteArray("/psocdata.txt");
  QTest::newRow("not UTF-8") << QByteArray("/home/caf\xe9/\xff") << QByteArray("/home/caf\xe9/\xff/psocdata.txt");
}

void TestCaptureLog::defaultPathIsInTheHomeFolder() {
  QFETCH(QByteArray, home);
  QFETCH(QByteArray, path);
  const QByteArray before = qgetenv("HOME");
  qputenv("HOME", home);
  const std::string shown = CaptureLogPath();
  qputenv("HOME", before);
  QCOMPARE(Bytes(shown), path);
}

// A second copy of the program keeps trying its log start on the same file
// while the first one flushes block after block: it never gets in, and the
// first capture's file stays whole.
void TestCaptureLog::secondCopyNeverGetsInDuringACapture() {
  const std::string path = logPath();
  CaptureLog first(path);
  first.LogStart();

  int report[2], stop[2];
  QVERIFY(::pipe(report) == 0 && ::pipe(stop) == 0);
  const pid_t child = ::fork();
  QVERIFY(child >= 0);
  if (child == 0) {
    ::close(report[0]);
    ::close(stop[1]);
    CaptureLog second(path);
    char outcome = 'r';  // refused with 32 throughout
    for (long attempts = 0;; ++attempts) {
      try {
        second.LogStart();
        outcome = 'g';  // got in
      } catch (const EInOutError& e) {
        if (e.ErrorCode != 32) outcome = 'e';
      }
      if (attempts == 0 && ::write(report[1], "s", 1) != 1) ::_exit(1);
      if (outcome != 'r') break;
      pollfd p{stop[0], POLLIN, 0};
      if (::poll(&p, 1, 0) == 1) break;
    }
    if (::write(report[1], &outcome, 1) != 1) ::_exit(1);
    ::_exit(0);
  }
  ::close(report[1]);
  ::close(stop[0]);
  QCOMPARE(ReadByte(report[0], 10000), 's');

  QByteArray written;
  std::string failure;
  for (int i = 0; i < 3000 && failure.empty(); ++i) {
    const std::string block = "block " + std::to_string(i);
    try {
      QVERIFY(first.Flush(block, 201));
      written += Bytes(block) + "\r\n";
    } catch (const EInOutError& e) {
      failure = e.Message;
    }
  }
  if (failure.empty()) {
    first.LogFinish("last");
    written += "last\r\n";
  }
  QCOMPARE(::write(stop[1], "x", 1), ssize_t(1));
  const char outcome = ReadByte(report[0], 10000);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(report[0]);
  ::close(stop[1]);

  QCOMPARE(outcome, 'r');
  QCOMPARE(failure, std::string());
  QCOMPARE(Body(ReadRaw(path)), written);
}

// A flush that runs out of room leaves the log as long as it was, so the block
// is written once, whole, when the flush succeeds after room was made.
void TestCaptureLog::failedFlushOnAFullDiskIsCutBack_data() {
  QTest::addColumn<qint64>("beyondTheRoom");  // bytes of the block past the room there is
  QTest::newRow("out of room mid-block") << qint64(1000);
  QTest::newRow("room for the block, not its line break") << qint64(0);
}

void TestCaptureLog::failedFlushOnAFullDiskIsCutBack() {
  QFETCH(qint64, beyondTheRoom);
  SmallDisk disk(tmp_->path(), "64k");
  if (!disk.mounted()) QSKIP(qPrintable(disk.why()));
  CaptureLog log(logPath());
  log.LogStart();
  const QByteArray timeLine = ReadRaw(logPath());
  QVERIFY(disk.Fill());
  QVERIFY(disk.Free(1));
  // The time line's page has room left, and one page more is free.
  const qint64 room = SmallDisk::kPage - timeLine.size() + SmallDisk::kPage;
  std::string block(size_t(room + beyondTheRoom), 'b');
  block[0] = 'B';

  QCOMPARE(ExpectFailure([&] { log.Flush(block, 201); }), std::string("I/O error 112"));
  QCOMPARE(ReadRaw(logPath()), timeLine);

  QVERIFY(disk.Free(2));
  QVERIFY(log.Flush(block, 201));
  log.LogFinish("end");
  QCOMPARE(ReadRaw(logPath()), timeLine + Bytes(block) + "\r\nend\r\n");
}

QTEST_GUILESS_MAIN(TestCaptureLog)
#include "tst_capturelog.moc"
