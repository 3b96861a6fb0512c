// Other programs' claims on a port and the state a port is left in, through the
// real window: a UUCP lock file of another live process refuses "Open Port" as
// busy and a stale one does not; the window's own lock file exists exactly while
// its port is open; the line settings after "Close Port" are those found before
// "Open Port".
#include <asm/termbits.h>  // termios2; <termios.h> would clash with it
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>

#include "portfixture.h"

namespace {

// LCK..pts_3 for /dev/pts/3, as other serial programs name it.
QString LockFileOf(const Pty& pty) {
  QString name = QString::fromStdString(pty.slavePath().substr(std::strlen("/dev/")));
  name.replace('/', '_');
  return "LCK.." + name;
}

void WriteLock(const QString& path, pid_t pid) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(QByteArray::number(pid).rightJustified(10, ' ') + "\n");
}

// A process that is alive until the test ends it, and the number of one that is gone.
pid_t LiveProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::pause();
    ::_exit(0);
  }
  return pid;
}

pid_t DeadProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

termios2 Settings(int fd) {
  termios2 t{};
  ::ioctl(fd, TCGETS2, &t);
  return t;
}

bool SameSettings(const termios2& a, const termios2& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_ispeed == b.c_ispeed && a.c_ospeed == b.c_ospeed &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace

class TestClaims : public QObject {
  Q_OBJECT
private slots:
  // The lock folder of the test, for every window built here.
  void init() { qputenv("DATALOGGER_LOCK_DIRS", locks_->path().toLocal8Bit()); }
  void cleanup() {
    qunsetenv("DATALOGGER_LOCK_DIRS");
    locks_.emplace();
  }

  void anotherProgramsLockFile_data();
  void anotherProgramsLockFile();
  void ownLockFileWhileThePortIsOpen();
  void lineSettingsPutBackAtClosePort();

private:
  std::optional<QTemporaryDir> locks_{std::in_place};
};

void TestClaims::anotherProgramsLockFile_data() {
  QTest::addColumn<bool>("ownerAlive");
  QTest::newRow("live owner: busy") << true;
  QTest::newRow("stale: owner gone") << false;
}

void TestClaims::anotherProgramsLockFile() {
  QFETCH(bool, ownerAlive);
  PortFixture f;
  QVERIFY(f.pty.ok());
  const pid_t owner = ownerAlive ? LiveProcess() : DeadProcess();
  QVERIFY(owner > 0);
  const QString lock = locks_->filePath(LockFileOf(f.pty));
  WriteLock(lock, owner);

  const bool opened = f.openPty();
  if (ownerAlive) {
    ::kill(owner, SIGKILL);
    ::waitpid(owner, nullptr, 0);
    QVERIFY(!opened);
    QCOMPARE(f.app->errorTexts(), std::vector<std::string>{"Unable to open com port (win error code: 32)"});
    QVERIFY(QFile::exists(lock));  // another program's lock is not ours to remove
  } else {
    QVERIFY(opened);
    QVERIFY(f.app->errorTexts().empty());
    QVERIFY(f.sendAndWait("after a stale lock"));
  }
  f.form().bclose->click();
}

void TestClaims::ownLockFileWhileThePortIsOpen() {
  PortFixture f;
  QVERIFY(f.pty.ok());
  const QString lock = locks_->filePath(LockFileOf(f.pty));
  QVERIFY(!QFile::exists(lock));

  QVERIFY(f.openPty());
  QVERIFY(QFile::exists(lock));
  QFile held(lock);
  QVERIFY(held.open(QIODevice::ReadOnly));
  QCOMPARE(held.readAll().trimmed().toLongLong(), qint64(::getpid()));

  f.form().bclose->click();
  QVERIFY(f.app->errorTexts().empty());
  QVERIFY(!QFile::exists(lock));

  // A failed opening holds no lock either.
  f.form().ComboBox2->setEditText("0");
  f.form().bopen->click();
  QVERIFY(!f.form().ComPort1->Connected());
  QVERIFY(!QFile::exists(lock));
  f.form().bclose->click();
}

void TestClaims::lineSettingsPutBackAtClosePort() {
  PortFixture f;
  QVERIFY(f.pty.ok());
  // A line set up by someone else: cooked, echoing, 9600 baud.
  termios2 before = Settings(f.pty.slave());
  before.c_lflag |= ICANON | ECHO;
  before.c_cflag = (before.c_cflag & ~CBAUD) | BOTHER;
  before.c_ispeed = before.c_ospeed = 9600;
  QCOMPARE(::ioctl(f.pty.slave(), TCSETS2, &before), 0);
  before = Settings(f.pty.slave());

  QVERIFY(f.openPty());
  QCOMPARE(Settings(f.pty.slave()).c_ospeed, speed_t(111111));
  QVERIFY(f.sendAndWait("a capture"));
  f.form().bclose->click();
  QVERIFY(f.app->errorTexts().empty());
  QVERIFY(SameSettings(Settings(f.pty.slave()), before));
}

QTEST_MAIN(TestClaims)
#include "tst_app_claims.moc"
