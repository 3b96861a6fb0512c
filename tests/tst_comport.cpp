// TComPort on pseudo-terminals: the test writes on the master, the component
// opens the slave by its path.
#include <asm/termbits.h>  // termios2; <termios.h> would clash with it
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "comport.h"
#include "cpuclock.h"
#include "exceptions.h"
#include "pty.h"

namespace {

// Without running the event loop, for at most `ms`: until the bytes just written
// have reached the slave's queue (the kernel moves them there a moment after the
// write) and the event thread has taken them off again. False when that was not
// seen in time.
bool WaitUntilTakenOffTheLine(const Pty& pty, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  bool arrived = false;
  while (std::chrono::steady_clock::now() < end) {
    const int waiting = pty.waitingOnSlave();
    if (arrived && waiting == 0) return true;
    arrived = arrived || waiting > 0;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return false;
}

// The same, and time for the event thread to post its hand-over, which is left unrun.
void WaitUntilHandOverPosted(const Pty& pty) {
  WaitUntilTakenOffTheLine(pty, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

termios2 Settings(const Pty& pty) {
  termios2 t{};
  ::ioctl(pty.slave(), TCGETS2, &t);
  return t;
}

// "LCK..pts_3" for /dev/pts/3.
std::string LockName(const Pty& pty) {
  std::string name = pty.slavePath().substr(5);
  std::replace(name.begin(), name.end(), '/', '_');
  return "LCK.." + name;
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

// Another program with a claim on the device: a child process that makes the
// claim and holds it until it is told to let go.
class OtherProgram {
public:
  enum Claim { Nothing, Exclusive, AdvisoryLock };
  OtherProgram(const std::string& path, Claim claim) {
    int ready[2], done[2];
    if (::pipe(ready) != 0 || ::pipe(done) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(done[1]);
      const int fd = claim == Nothing ? -1 : ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      bool held = claim == Nothing;
      if (claim == Exclusive) held = fd >= 0 && ::ioctl(fd, TIOCEXCL) == 0;
      if (claim == AdvisoryLock) held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      const char answer = held ? 'y' : 'n';
      [[maybe_unused]] ssize_t w = ::write(ready[1], &answer, 1);
      char c;
      [[maybe_unused]] ssize_t r = ::read(done[0], &c, 1);  // until the end of the pipe
      if (claim == Exclusive && fd >= 0) ::ioctl(fd, TIOCNXCL);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    done_ = done[1];
    char answer = 'n';
    held_ = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
  }
  ~OtherProgram() { letGo(); }
  bool holds() const { return pid_ > 0 && held_; }
  pid_t pid() const { return pid_; }
  void letGo() {
    if (done_ >= 0) ::close(done_);
    done_ = -1;
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

private:
  pid_t pid_ = -1;
  int done_ = -1;
  bool held_ = false;
};

// A process number that no process has: a child that has ended.
pid_t DeadProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// The lock files of the test: DATALOGGER_LOCK_DIRS names this folder for every
// port the test opens, so that no test writes the machine's own lock folder.
QTemporaryDir& LockDir() {
  static QTemporaryDir dir;
  return dir;
}

std::string LockPath(const Pty& pty) { return LockDir().path().toStdString() + "/" + LockName(pty); }

std::string HdbLock(long pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10ld\n", pid);
  return text;
}

bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool SameSettings(const termios2& a, const termios2& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_line == b.c_line && a.c_ispeed == b.c_ispeed &&
         a.c_ospeed == b.c_ospeed && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string OpenFailure(TComPort& port) {
  try {
    port.Open();
  } catch (const EComPort& e) {
    return e.what();
  }
  return "opened";
}

}  // namespace

class TestComPort : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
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
  void bytesReadBeforeTheEndReachTheHandler_data();
  void bytesReadBeforeTheEndReachTheHandler();
  void otherProgramsClaimRefused_data();
  void otherProgramsClaimRefused();
  void staleLockFileIgnored_data();
  void staleLockFileIgnored();
  void ownLockFileExactlyWhileOpen();
  void lineLeftAsFound_data();
  void lineLeftAsFound();
};


void TestComPort::initTestCase() {
  QVERIFY(LockDir().isValid());
  qputenv("DATALOGGER_LOCK_DIRS", LockDir().path().toLocal8Bit());
}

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
  QTest::addColumn<int>("err");  // the errno the code was translated from
  const QString notFound = "Unable to open com port (win error code: 2)";
  QTest::newRow("empty name") << "" << 111111 << notFound << ENOENT;
  QTest::newRow("missing device") << "/dev/datalogger-no-such-port" << 111111 << notFound << ENOENT;
  QTest::newRow("missing bare name") << "datalogger-no-such-port" << 111111 << notFound << ENOENT;
  QTest::newRow("path under a file") << "/dev/null/ttyS0" << 111111
                                     << "Unable to open com port (win error code: 3)" << ENOTDIR;
  QTest::newRow("not a terminal") << "/dev/null" << 111111
                                  << "Unable to open com port (win error code: 1)" << ENOTTY;
  QTest::newRow("rate zero") << "<pty>" << 0 << "SetCommState function failed (win error code: 87)"
                             << EINVAL;
  QTest::newRow("rate negative") << "<pty>" << -9600
                                 << "SetCommState function failed (win error code: 87)" << EINVAL;
}

void TestComPort::openFailures() {
  QFETCH(QString, port);
  QFETCH(int, rate);
  QFETCH(QString, message);
  QFETCH(int, err);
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
    QCOMPARE(e.Errno, err);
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
  WaitUntilHandOverPosted(pty);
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
  QCOMPARE(c.failures[0], std::string("The device was disconnected (win error code: 1117)"));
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
    WaitUntilHandOverPosted(pty);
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

void TestComPort::bytesReadBeforeTheEndReachTheHandler_data() {
  QTest::addColumn<bool>("unplug");
  QTest::newRow("device unplugged") << true;
  QTest::newRow("port closed") << false;
}

// While the line trickles, a batch waits a while before it is handed over; bytes
// that arrived meanwhile are already out of the kernel, which discards what it
// holds when the device hangs up, so neither an unplug nor a close loses them.
void TestComPort::bytesReadBeforeTheEndReachTheHandler() {
  QFETCH(bool, unplug);
  Pty pty;
  QVERIFY(pty.ok());
  Capture c(pty.slavePath());
  c.port->Open();
  const std::string first = RandomBytes(100, 8), second = RandomBytes(500, 9);
  pty.writeAll(first);
  QVERIFY(RunEventLoopUntil([&] { return c.received.size() == first.size(); }, 5000));
  // The line trickles now: the next batch is held back for a while.
  pty.writeAll(second);
  // Well inside the time it is held back, whether or not the moment was seen.
  WaitUntilTakenOffTheLine(pty, 50);
  QCOMPARE(c.received.size(), first.size());
  if (unplug) {
    pty.closeMaster();
    QVERIFY(RunEventLoopUntil([&] { return !c.failures.empty(); }, 5000));
  } else {
    c.port->Close();  // without a turn of the event loop
  }
  QVERIFY(c.received == first + second);
  if (unplug)
    QCOMPARE(c.failures, std::vector<std::string>{"The device was disconnected (win error code: 1117)"});
  else
    QVERIFY(c.failures.empty());
  c.port->Close();
  QVERIFY(!c.port->Connected());
}

void TestComPort::otherProgramsClaimRefused_data() {
  QTest::addColumn<int>("claim");
  QTest::addColumn<bool>("lockFile");
  QTest::newRow("exclusive mode") << int(OtherProgram::Exclusive) << false;
  QTest::newRow("advisory lock") << int(OtherProgram::AdvisoryLock) << false;
  QTest::newRow("lock file of a live process") << int(OtherProgram::Nothing) << true;
}

// Root too is refused, and the other program's claim is left as it was.
void TestComPort::otherProgramsClaimRefused() {
  QFETCH(int, claim);
  QFETCH(bool, lockFile);
  Pty pty;
  QVERIFY(pty.ok());
  OtherProgram other(pty.slavePath(), OtherProgram::Claim(claim));
  QVERIFY(other.holds());
  const std::string lock = LockPath(pty);
  if (lockFile) std::ofstream(lock) << HdbLock(other.pid());
  const int exclusiveBefore = pty.exclusive();

  TComPort port;
  port.Port = pty.slavePath();
  port.CustomBaudRate = 111111;
  QCOMPARE(OpenFailure(port), std::string("Unable to open com port (win error code: 32)"));
  QVERIFY(!port.Connected());
  QCOMPARE(pty.exclusive(), exclusiveBefore);
  QCOMPARE(FileExists(lock), lockFile);
  if (lockFile) QCOMPARE(FileText(lock), HdbLock(other.pid()));

  // Once the other program has let go (its lock file left behind, stale now),
  // the port is this program's, and its close clears its own claim alone.
  other.letGo();
  QCOMPARE(OpenFailure(port), std::string("opened"));
  QCOMPARE(pty.exclusive(), 1);
  port.Close();
  QCOMPARE(pty.exclusive(), 0);
  QVERIFY(!FileExists(lock));
}

void TestComPort::staleLockFileIgnored_data() {
  QTest::addColumn<QByteArray>("content");  // "<dead>": the number of a process that has ended
  QTest::newRow("process ended") << QByteArray("<dead>");
  QTest::newRow("binary process number of one ended") << QByteArray("<dead binary>");
  QTest::newRow("no process number") << QByteArray("nobody\n");
  QTest::newRow("empty") << QByteArray();
}

void TestComPort::staleLockFileIgnored() {
  QFETCH(QByteArray, content);
  Pty pty;
  QVERIFY(pty.ok());
  const std::string lock = LockPath(pty);
  const pid_t dead = DeadProcess();
  std::string text = content.toStdString();
  if (content == "<dead>") text = HdbLock(dead);
  if (content == "<dead binary>") text.assign(reinterpret_cast<const char*>(&dead), sizeof dead);
  std::ofstream(lock) << text;
  TComPort port;
  port.Port = pty.slavePath();
  port.CustomBaudRate = 111111;
  QCOMPARE(OpenFailure(port), std::string("opened"));
  QCOMPARE(FileText(lock), HdbLock(::getpid()));
  port.Close();
  QVERIFY(!FileExists(lock));
}

// The program's own lock file, in the ten-digit form, exists exactly while the
// port is open, whichever way the port closes; a lock folder the program may not
// write just holds none.
void TestComPort::ownLockFileExactlyWhileOpen() {
  Pty pty;
  QVERIFY(pty.ok());
  const std::string lock = LockPath(pty);
  {
    TComPort port;
    port.Port = pty.slavePath();
    port.CustomBaudRate = 0;
    QCOMPARE(OpenFailure(port), std::string("SetCommState function failed (win error code: 87)"));
    QVERIFY(!FileExists(lock));
    port.CustomBaudRate = 111111;
    port.Open();
    QCOMPARE(FileText(lock), HdbLock(::getpid()));
    port.Close();
    QVERIFY(!FileExists(lock));
    port.Open();
    QVERIFY(FileExists(lock));
  }
  QVERIFY(!FileExists(lock));  // the destructor closed the port

  TComPort unlocked;
  unlocked.Port = pty.slavePath();
  unlocked.LockDirs = {"/dev/null/lock", LockDir().path().toStdString() + "/missing"};
  QCOMPARE(OpenFailure(unlocked), std::string("opened"));
  unlocked.Close();
}

void TestComPort::lineLeftAsFound_data() {
  QTest::addColumn<QString>("end");
  QTest::newRow("closed") << "close";
  QTest::newRow("destroyed while open") << "destroy";
  QTest::newRow("rate refused at opening") << "refused";
}

// A terminal's settings after the port let go of it are those before it opened.
void TestComPort::lineLeftAsFound() {
  QFETCH(QString, end);
  Pty pty;
  QVERIFY(pty.ok());
  // Settings of a kind nobody would mistake for the port's own.
  termios2 found = Settings(pty);
  found.c_cflag = (found.c_cflag & ~(CBAUD | CSIZE)) | B9600 | CS7 | PARENB | HUPCL;
  found.c_iflag |= ICRNL | IXON;
  found.c_cc[VMIN] = 3;
  QCOMPARE(::ioctl(pty.slave(), TCSETS2, &found), 0);
  found = Settings(pty);

  auto port = std::make_unique<TComPort>();
  port->Port = pty.slavePath();
  port->CustomBaudRate = end == "refused" ? 0 : 111111;
  const std::string opened = OpenFailure(*port);
  if (end == "refused") {
    QCOMPARE(opened, std::string("SetCommState function failed (win error code: 87)"));
  } else {
    QCOMPARE(opened, std::string("opened"));
    QVERIFY(!SameSettings(Settings(pty), found));
    if (end == "close") port->Close();
  }
  port.reset();
  QVERIFY(SameSettings(Settings(pty), found));
}

QTEST_GUILESS_MAIN(TestComPort)
#include "tst_comport.moc"
