// The program as a process: what it says without a display, and how a capture
// ends when the program is asked to stop (SIGTERM, SIGHUP, SIGINT) or loses its
// display, also while a box waits for an answer. The window runs on an X server
// of the test's own, and its buttons are pressed with a real mouse click
// (xdotool), so the program runs unchanged.
#include <asm/termbits.h>  // termios2; <termios.h> would clash with it
#include <sys/ioctl.h>

#include <QProcess>
#include <QStandardPaths>
#include <csignal>

#include "guisession.h"
#include "portfixture.h"

namespace {

QString Program() { return QCoreApplication::applicationDirPath() + "/../datalogger"; }

speed_t LineRate(int fd) {
  termios2 t{};
  return ::ioctl(fd, TCGETS2, &t) == 0 ? t.c_ospeed : 0;
}

// Bytes in the line's input queue that nobody has read yet.
int Unread(int slave) {
  int n = -1;
  return ::ioctl(slave, FIONREAD, &n) == 0 ? n : -1;
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(20);
  }
  return true;
}

// An X server for one test, ended by its pid.
class XServer {
public:
  XServer() {
    server_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
    if (!server_.waitForStarted(10000)) return;
    while (!server_.canReadLine() && server_.waitForReadyRead(10000)) {
    }
    const QByteArray number = server_.readLine().trimmed();
    if (!number.isEmpty()) display_ = ":" + QString::fromLatin1(number);
  }
  ~XServer() { stop(); }
  const QString& display() const { return display_; }
  void stop() {
    if (server_.state() == QProcess::NotRunning) return;
    ::kill(pid_t(server_.processId()), SIGTERM);
    server_.waitForFinished(10000);
  }

private:
  QProcess server_;
  QString display_;
};

QProcessEnvironment WindowEnvironment(const QString& home, const QString& display) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DATALOGGER_EXTRA_PORTS"})
    env.remove(name);
  env.insert("HOME", home);
  if (!display.isEmpty()) {
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
  }
  return env;
}

// One copy of the program on the test's X server, capturing from a pty.
class Window {
public:
  Window(const XServer& x, const QString& home, const Pty& pty, const QStringList& more = {}) : pty_(pty) {
    display_ = x.display();
    process_.setProcessEnvironment(WindowEnvironment(home, display_));
    process_.start(Program(), QStringList{"--port", QString::fromStdString(pty.slavePath())} + more);
  }
  ~Window() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(10000);
    }
  }
  QProcess& process() { return process_; }

  // The program's window whose title matches, once it shows; empty after 20 s.
  QString shownWindow(const QString& title) {
    QString window;
    WaitFor(
        [&] {
          window = xdotool({"search", "--onlyvisible", "--pid", QString::number(process_.processId()), "--name", title})
                       .split('\n')
                       .constFirst();
          return !window.isEmpty();
        },
        20000);
    return window;
  }
  // A button of the main window clicked once the window shows.
  bool click(int x, int y) {
    const QString window = shownWindow("^Data Logger$");
    if (window.isEmpty()) return false;
    QThread::msleep(300);  // the first frame
    xdotool({"mousemove", "--window", window, QString::number(x), QString::number(y), "click", "1"});
    return true;
  }
  // "Open Port" clicked; true when the port is open (the line then runs at the
  // chosen rate).
  bool openPort() {
    return click(952, 156) && WaitFor([&] { return LineRate(pty_.slave()) == 111111; }, 10000);
  }
  // Sends the bytes and waits until the program has read all of them.
  bool send(const QByteArray& bytes) {
    size_t sent = 0;
    const std::string_view all(bytes.constData(), size_t(bytes.size()));
    const bool written = WaitFor([&] { return (sent += pty_.writeSome(all.substr(sent))) == all.size(); }, 20000);
    return written && WaitFor([&] { return Unread(pty_.slave()) == 0; }, 20000);
  }
  bool exitedWith(int code) {
    return process_.waitForFinished(20000) && process_.exitStatus() == QProcess::NormalExit &&
           process_.exitCode() == code;
  }
  QString report() {
    return QString("exit status %1, code %2, stderr: %3")
        .arg(int(process_.exitStatus()))
        .arg(process_.exitCode())
        .arg(QString::fromLocal8Bit(process_.readAllStandardError()));
  }

private:
  QString xdotool(const QStringList& args) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_);
    p.setProcessEnvironment(env);
    p.start("xdotool", args);
    p.waitForFinished(10000);
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
  }

  const Pty& pty_;
  QString display_;
  QProcess process_;
};

QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The log's blocks joined again, without its time line.
QByteArray Captured(const QByteArray& log) {
  const qsizetype end = log.indexOf("\r\n");
  return end < 0 ? QByteArray() : JoinBlocks(log.mid(end + 2));
}

}  // namespace

class TestProcess : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void withoutDisplay_data();
  void withoutDisplay();
  void endFromOutsideFinishesTheCapture_data();
  void endFromOutsideFinishesTheCapture();
  void twoCopiesWithTwoLogsCaptureTwoDevices();
  void endFromOutsideAnswersTheBox_data();
  void endFromOutsideAnswersTheBox();

private:
  QTemporaryDir home_;
};

void TestProcess::initTestCase() {
  QVERIFY2(QFile::exists(Program()), "build the target datalogger first");
  for (const char* tool : {"Xvfb", "xdotool"})
    QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), qPrintable(QString(tool) + ": run tools/install-deps.sh"));
  QVERIFY(home_.isValid());
}

void TestProcess::withoutDisplay_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("display");  // empty: none at all
  QTest::addColumn<int>("exitCode");
  QTest::addColumn<QByteArray>("out");
  QTest::addColumn<QByteArray>("err");
  QTest::newRow("no display") << QStringList() << QString() << 1 << QByteArray() << QByteArray(kNoDisplayMessage);
  // A display named but no server there: the platform plugin fails.
  QTest::newRow("no server") << QStringList() << QString(":987") << 1 << QByteArray()
                             << QByteArray(kNoDisplayMessage);
  QTest::newRow("--version") << QStringList{"--version"} << QString() << 0 << QByteArray("datalogger 1.0.0\n")
                             << QByteArray();
}

void TestProcess::withoutDisplay() {
  QFETCH(QStringList, args);
  QFETCH(QString, display);
  QFETCH(int, exitCode);
  QFETCH(QByteArray, out);
  QFETCH(QByteArray, err);
  QProcess p;
  p.setProcessEnvironment(WindowEnvironment(home_.path(), display));
  p.start(Program(), args);
  QVERIFY(p.waitForFinished(20000));
  QCOMPARE(p.exitStatus(), QProcess::NormalExit);
  QCOMPARE(p.exitCode(), exitCode);
  QCOMPARE(p.readAllStandardOutput(), out);
  QCOMPARE(p.readAllStandardError(), err);
  QCOMPARE(err.count('\n'), err.isEmpty() ? 0 : 1);
}

// Each way the program can be ended from outside while it captures.
constexpr int kDisplayLost = 0;

void TestProcess::endFromOutsideFinishesTheCapture_data() {
  QTest::addColumn<int>("signal");  // kDisplayLost: the X server ends instead
  QTest::addColumn<int>("exitCode");
  QTest::newRow("SIGTERM") << SIGTERM << 0;
  QTest::newRow("SIGHUP") << SIGHUP << 0;
  QTest::newRow("SIGINT") << SIGINT << 0;
  // Qt ends the program itself when its display goes, with 1.
  QTest::newRow("display lost") << kDisplayLost << 1;
}

// Asked to stop, the program finishes the capture as closing its window does:
// the box's text reaches the log, and it exits 0. With the display gone the
// log is finished first, with everything the program had read.
void TestProcess::endFromOutsideFinishesTheCapture() {
  QFETCH(int, signal);
  QFETCH(int, exitCode);
  XServer x;
  QVERIFY(!x.display().isEmpty());
  Pty pty;
  QVERIFY(pty.ok());
  QTemporaryDir home;
  Window w(x, home.path(), pty);
  QVERIFY2(w.openPort(), qPrintable(w.report()));
  const QByteArray data = StreamWithoutCR(3000, unsigned(signal + 5));
  QVERIFY(w.send(data));
  QThread::msleep(200);
  if (signal == kDisplayLost)
    x.stop();
  else
    ::kill(pid_t(w.process().processId()), signal);
  QVERIFY2(w.exitedWith(exitCode), qPrintable(w.report()));
  const QByteArray log = ReadFile(home.filePath("psocdata.txt"));
  QVERIFY(log.endsWith("\r\n"));
  QCOMPARE(Captured(log).size(), data.size());
  QVERIFY(Captured(log) == data);
}

// With a log each, two copies in one home folder capture two devices at once.
void TestProcess::twoCopiesWithTwoLogsCaptureTwoDevices() {
  XServer x;
  QVERIFY(!x.display().isEmpty());
  Pty first, second;
  QVERIFY(first.ok() && second.ok());
  QTemporaryDir home, logs;
  const QString firstLog = logs.filePath("first.txt"), secondLog = logs.filePath("second.txt");
  Window a(x, home.path(), first, {"--log", firstLog});
  QVERIFY2(a.openPort(), qPrintable(a.report()));
  Window b(x, home.path(), second, {"--log", secondLog});
  QVERIFY2(b.openPort(), qPrintable(b.report()));
  const QByteArray one = StreamWithoutCR(20000, 1), two = StreamWithoutCR(20000, 2);
  for (int part = 0; part < 4; ++part) {
    QVERIFY(a.send(one.mid(part * 5000, 5000)));
    QVERIFY(b.send(two.mid(part * 5000, 5000)));
  }
  QThread::msleep(200);
  ::kill(pid_t(a.process().processId()), SIGTERM);
  ::kill(pid_t(b.process().processId()), SIGTERM);
  QVERIFY2(a.exitedWith(0), qPrintable(a.report()));
  QVERIFY2(b.exitedWith(0), qPrintable(b.report()));
  QVERIFY(Captured(ReadFile(firstLog)) == one);
  QVERIFY(Captured(ReadFile(secondLog)) == two);
  QVERIFY(!QFile::exists(home.filePath("psocdata.txt")));
}

void TestProcess::endFromOutsideAnswersTheBox_data() {
  QTest::addColumn<bool>("withLog");
  QTest::addColumn<QString>("boxTitle");
  QTest::newRow("the question of Draw") << true << "^Uyar";
  QTest::newRow("an error box (no log to draw)") << false << "^datalogger$";
}

// Asked to stop while a box waits for an answer, the program takes a question
// as No, ends an error box, and exits 0: no box keeps it waiting.
void TestProcess::endFromOutsideAnswersTheBox() {
  QFETCH(bool, withLog);
  QFETCH(QString, boxTitle);
  XServer x;
  QVERIFY(!x.display().isEmpty());
  Pty pty;
  QVERIFY(pty.ok());
  QTemporaryDir home;
  if (withLog) {
    QByteArray line;
    for (int sweep = 0; sweep < 20; ++sweep) line += QByteArray(1, char(50)) + QByteArray(100, char(40));
    QFile log(home.filePath("psocdata.txt"));
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write("12:34:56\r\n" + line + "\r\n");
  }
  Window w(x, home.path(), pty);
  QVERIFY2(w.click(952, 188), qPrintable(w.report()));  // "Draw"
  QVERIFY2(!w.shownWindow(boxTitle).isEmpty(), "no box");
  ::kill(pid_t(w.process().processId()), SIGTERM);
  QVERIFY2(w.exitedWith(0), qPrintable(w.report()));
}

QTEST_MAIN(TestProcess)
#include "tst_app_process.moc"
