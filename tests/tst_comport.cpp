// TComPort on pseudo-terminals: the test writes on the master, the component
// opens the slave by its path.
#include <asm/termbits.h>  // termios2; <termios.h> would clash with it
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "comport.h"
#include "cpuclock.h"
#include "exceptions.h"
#include "pty.h"

namespace {

// Without running the event loop: the bytes sit in the driver and the event
// thread has had time to post its hand-over, which is left unrun.
bool WaitUntilHandOverPosted(const Pty& pty, int bytes) {
  for (int i = 0; i < 2000 && pty.waitingOnSlave() < bytes; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return pty.waitingOnSlave() >= bytes;
}

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i < 256 ? i : gen() & 0xFF);
  std::shuffle(s.begin(), s.end(), gen);
  return s;
}

// QTRY_* sleeps between its rounds of events, which would cap a stream at one
// batch per round; a real event loop takes each hand-over the moment it is posted.
bool RunEventLoopUntil(const std::function<bool()>& done, int timeoutMs) {
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  check.start(5);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  return done();
}

// A port at 111111 whose handlers record what reaches them.
struct Capture {
  explicit Capture(const std::string& path) : port(std::make_unique<TComPort>()) {
    port->Port = path;
    port->CustomBaudRate = 111111;
    port->OnRxChar = [this](QObject* sender, int32_t count) {
      ++calls;
      senderOk = senderOk && sender == port.get() && count >= 1;
      if (onChunk) onChunk(count);
      received += port->ReadStr(count);
    };
    port->OnRxFailure = [this](const std::exception& e) {
      failures.push_back(e.what());
      if (onFailure) onFailure(e);
    };
  }
  std::unique_ptr<TComPort> port;
  std::string received;
  int calls = 0;
  bool senderOk = true;
  std::vector<std::string> failures;
  std::function<void(int32_t)> onChunk;
  std::function<void(const std::exception&)> onFailure;
};

}  // namespace

class TestComPort : public QObject {
  Q_OBJECT
private slots:
  void devicePath();
  void opensRaw8N1AtTheAskedRate();
  void openFailures_data();
  void openFailures();
  void secondOpenerRefused();
  void streamArrivesExactlyOnceInOrder();
  void nestedLoopInsideHandlerDoesNotReenter();
  void closeDuringStream();
  void closeRunsHandOverAlreadyPosted();
  void deviceGoneReportedOnceWithoutSpinning();
  void destroyingOpenPortRunsNoHandler();
  void handlerFailureReportedOnce_data();
  void handlerFailureReportedOnce();
};

void TestComPort::devicePath() {
  QCOMPARE(TComPort::DevicePath("ttyUSB0"), std::string("/dev/ttyUSB0"));
  QCOMPARE(TComPort::DevicePath("/dev/pts/3"), std::string("/dev/pts/3"));
  QCOMPARE(TComPort::DevicePath(""), std::string(""));
}

void TestComPort::opensRaw8N1AtTheAskedRate() {
  Pty pty;
  QVERIFY(pty.ok());
  Capture c(pty.slavePath());
  c.port->Open();
  QVERIFY(c.port->Connected());
  c.port->Open();  // already open: nothing happens
  QVERIFY(c.port->Connected());

  termios2 t{};
  QCOMPARE(::ioctl(pty.slave(), TCGETS2, &t), 0);
  QCOMPARE(t.c_ospeed, speed_t(111111));
  QCOMPARE(t.c_ispeed, speed_t(111111));
  QCOMPARE(t.c_cflag & CBAUD, tcflag_t(BOTHER));
  QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
  QCOMPARE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS | HUPCL), tcflag_t(0));
  QCOMPARE(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
  QCOMPARE(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK |
                        INPCK),
           tcflag_t(0));
  QCOMPARE(t.c_oflag & OPOST, tcflag_t(0));
  QCOMPARE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), tcflag_t(0));
  QCOMPARE(int(t.c_cc[VMIN]), 0);
  QCOMPARE(int(t.c_cc[VTIME]), 0);

  c.port->Close();
  QVERIFY(!c.port->Connected());
  c.port->Close();  // not open: nothing happens
}

void TestComPort::openFailures_data() {
  QTest::addColumn<QString>("port");  // "<pty>" stands for a working slave
  QTest::addColumn<int>("rate");
  QTest::addColumn<QString>("message");
  const QString notFound = "Unable to open com port (win error code: 2)";
  QTest::newRow("empty name") << "" << 111111 << notFound;
  QTest::newRow("missing device") << "/dev/datalogger-no-such-port" << 111111 << notFound;
  QTest::newRow("missing bare name") << "datalogger-no-such-port" << 111111 << notFound;
  QTest::newRow("path under a file") << "/dev/null/ttyS0" << 111111
                                     << "Unable to open com port (win error code: 3)";
  QTest::newRow("not a terminal") << "/dev/null" << 111111
                                  << "Unable to open com port (win error code: 1)";
  QTest::newRow("rate zero") << "<pty>" << 0 << "SetCommState function failed (win error code: 87)";
  QTest::newRow("rate negative") << "<pty>" << -9600
                                 << "SetCommState function failed (win error code: 87)";
}

void TestComPort::openFailures() {
  QFETCH(QString, port);
  QFETCH(int, rate);
  QFETCH(QString, message);
  Pty pty;
  QVERIFY(pty.ok());
  TComPort p;
  p.Port = port == "<pty>" ? pty.slavePath() : port.toStdString();
  p.CustomBaudRate = rate;
  try {
    p.Open();
    QFAIL("opening succeeded");
  } catch (const EComPort& e) {
    QCOMPARE(QString::fromStdString(e.what()), message);
  }
  QVERIFY(!p.Connected());
  // The failed attempt let go of the device: it opens at once with a good rate.
  p.Port = pty.slavePath();
  p.CustomBaudRate = 111111;
  p.Open();
  QVERIFY(p.Connected());
}

void TestComPort::secondOpenerRefused() {
  Pty pty;
  QVERIFY(pty.ok());
  TComPort first, second;
  first.Port = second.Port = pty.slavePath();
  first.Open();
  try {
    second.Open();
    QFAIL("a second opener got the port");
  } catch (const EComPort& e) {
    QCOMPARE(std::string(e.what()), std::string("Unable to open com port (win error code: 32)"));
  }
  QVERIFY(!second.Connected());
  QVERIFY(first.Connected());
  QCOMPARE(pty.exclusive(), 1);  // the refused opener left the holder's claim alone

  // Another process is kept out as well, root or not.
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const bool refused = fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::_exit(refused ? 0 : 1);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  QVERIFY(WIFEXITED(status));
  QCOMPARE(WEXITSTATUS(status), 0);

  first.Close();
  QCOMPARE(pty.exclusive(), 0);
  second.Open();
  QVERIFY(second.Connected());
}

void TestComPort::streamArrivesExactlyOnceInOrder() {
  Pty pty;
  QVERIFY(pty.ok());
  Capture c(pty.slavePath());
  c.port->Open();
  const std::string data = RandomBytes(4 << 20, 1);
  MasterWriter writer(pty, data);
  QVERIFY(RunEventLoopUntil([&] { return c.received.size() >= data.size(); }, 60000));
  QVERIFY(c.received == data);
  QVERIFY(c.senderOk);
  QVERIFY(c.failures.empty());
}

// A handler inside OnRxChar that runs an event loop (a message box) must not get
// the next batch handed to it; that waits until OnRxChar has returned.
void TestComPort::nestedLoopInsideHandlerDoesNotReenter() {
  Pty pty;
  QVERIFY(pty.ok());
  Capture c(pty.slavePath());
  int depth = 0, deepest = 0;
  const std::string first = RandomBytes(300, 2), second = RandomBytes(300, 3);
  c.onChunk = [&](int32_t) {
    deepest = std::max(deepest, ++depth);
    if (c.calls == 1) {
      QEventLoop box;
      QTimer::singleShot(10, [&] { pty.writeAll(second); });
      QTimer::singleShot(200, &box, &QEventLoop::quit);
      box.exec();
    }
    --depth;
  };
  c.port->Open();
  pty.writeAll(first);
  QTRY_COMPARE(c.received.size(), first.size() + second.size());
  QVERIFY(c.received == first + second);
  QCOMPARE(deepest, 1);
}

void TestComPort::closeDuringStream() {
  Pty pty;
  QVERIFY(pty.ok());
  Capture c(pty.slavePath());
  c.port->Open();
  const std::string data = RandomBytes(4 << 20, 4);
  MasterWriter writer(pty, data);
  QTRY_VERIFY(c.received.size() > 100000);
  c.port->Close();
  QVERIFY(!c.port->Connected());
  const size_t atClose = c.received.size();
  const int callsAtClose = c.calls;
  QTest::qWait(100);
  writer.stop();
  QCOMPARE(c.calls, callsAtClose);
  QVERIFY(atClose < data.size());
  QVERIFY(c.received == data.substr(0, atClose));
  QVERIFY(c.failures.empty());
}

void TestComPort::closeRunsHandOverAlreadyPosted() {
  Pty pty;
  QVERIFY(pty.ok());
  Capture c(pty.slavePath());
  c.port->Open();
  const std::string data = RandomBytes(500, 5);
  pty.writeAll(data);
  QVERIFY(WaitUntilHandOverPosted(pty, int(data.size())));
  QCOMPARE(c.calls, 0);
  c.port->Close();
  QVERIFY(c.received == data);
  const int calls = c.calls;
  QTest::qWait(50);  // the posted event, when it comes, finds the port closed
  QCOMPARE(c.calls, calls);
}

void TestComPort::deviceGoneReportedOnceWithoutSpinning() {
  Pty pty;
  QVERIFY(pty.ok());
  Capture c(pty.slavePath());
  c.port->Open();
  const std::string data = RandomBytes(100000, 6);
  {
    MasterWriter writer(pty, data);
    QTRY_COMPARE(c.received.size(), data.size());
  }
  pty.closeMaster();
  QTRY_COMPARE(c.failures.size(), size_t(1));
  QCOMPARE(c.failures[0], std::string("ReadFile function failed (win error code: 1117)"));
  QVERIFY(c.received == data);

  const double cpuBefore = ProcessCpuSeconds();
  QTest::qWait(300);
  QVERIFY2(ProcessCpuSeconds() - cpuBefore < 0.15, "the event thread keeps polling");
  QCOMPARE(c.failures.size(), size_t(1));
  QVERIFY(c.port->Connected());
  c.port->Close();  // the gone device is not reported a second time
  QVERIFY(!c.port->Connected());
}

void TestComPort::destroyingOpenPortRunsNoHandler() {
  Pty pty;
  QVERIFY(pty.ok());
  bool destroyed = false;
  int lateCalls = 0;
  {
    auto port = new TComPort;
    port->Port = pty.slavePath();
    port->CustomBaudRate = 111111;
    port->OnRxChar = [&](QObject*, int32_t) { lateCalls += destroyed; };
    port->OnRxFailure = [&](const std::exception&) { lateCalls += destroyed; };
    port->Open();
    pty.writeAll(RandomBytes(200, 7));
    QVERIFY(WaitUntilHandOverPosted(pty, 200));
    destroyed = true;
    delete port;
  }
  QTest::qWait(50);
  QCOMPARE(lateCalls, 0);
}

void TestComPort::handlerFailureReportedOnce_data() {
  QTest::addColumn<bool>("closeFromFailureHandler");
  QTest::newRow("port closed by the failure handler") << true;
  QTest::newRow("port left open") << false;
}

// A failure out of OnRxChar (a log flush that finds the disk full) ends the
// watching; it is reported once, outside the hand-over, so the report may close.
void TestComPort::handlerFailureReportedOnce() {
  QFETCH(bool, closeFromFailureHandler);
  Pty pty;
  QVERIFY(pty.ok());
  Capture c(pty.slavePath());
  bool failureWasInOut = false;
  c.onChunk = [](int32_t) { throw EInOutError(101); };
  c.onFailure = [&](const std::exception& e) {
    failureWasInOut = dynamic_cast<const EInOutError*>(&e) != nullptr;
    if (closeFromFailureHandler) c.port->Close();
  };
  c.port->Open();
  pty.writeAll("abc");
  QTRY_COMPARE(c.failures.size(), size_t(1));
  QCOMPARE(c.failures[0], std::string("Disk full"));
  QVERIFY(failureWasInOut);
  QCOMPARE(c.port->Connected(), !closeFromFailureHandler);

  pty.writeAll("more bytes");
  QTest::qWait(150);
  QCOMPARE(c.calls, 1);
  QCOMPARE(c.failures.size(), size_t(1));
  c.port->Close();
  QVERIFY(!c.port->Connected());
}

QTEST_GUILESS_MAIN(TestComPort)
#include "tst_comport.moc"
