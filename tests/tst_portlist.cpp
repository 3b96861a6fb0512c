/*
 * Checks SortPortNames and EnumComPorts: the order of the names, the merging of the ports given in
 * DATALOGGER_EXTRA_PORTS, and the dropping of active consoles. Two tests call EnumComPorts without
 * a root and have to hold for whatever ports the machine has; the console test points it at a
 * FakeRoot built for its row. The variable is process-wide state, so a test that sets it clears it
 * right after the call, before a failing check can leave the function early.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <fstream>

#include "portlist.h"

using Names = std::vector<std::string>;
Q_DECLARE_METATYPE(Names)

namespace {

void WriteFile(const std::string& path, const std::string& text) {
  // An ofstream creates the file but not its folders, so the parent is made first; mkpath also
  // succeeds when it is there already.
  QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
  std::ofstream(path) << text;
}

// A tree in the shape of sysfs and procfs: serial devices ttyS0, ttyS1 and
// ttyUSB0 with a device behind them, ttyS2 an 8250 slot without a UART, tty0 a
// virtual console without a device.
struct FakeRoot {
  FakeRoot() {
    for (const char* name : {"ttyS0", "ttyS1", "ttyS2", "ttyUSB0"}) tty(name, true);
    tty("tty0", false);
    WriteFile(sysTty("ttyS2") + "/type", "0\n");
    // ttyS0 and ttyUSB0 get the numbers that the rows write in proc/consoles, 4:64 and 188:0, so
    // such a console agrees by name and by number.
    WriteFile(sysTty("ttyS0") + "/dev", "4:64\n");
    WriteFile(sysTty("ttyS1") + "/dev", "4:65\n");
    WriteFile(sysTty("ttyUSB0") + "/dev", "188:0\n");
  }
  std::string path() const { return dir.path().toStdString(); }
  std::string sysTty(const std::string& name) const { return path() + "/sys/class/tty/" + name; }
  void tty(const std::string& name, bool withDevice) const {
    QDir().mkpath(QString::fromStdString(sysTty(name) + (withDevice ? "/device" : "")));
  }
  QTemporaryDir dir;
};

}  // namespace

class TestPortList : public QObject {
  Q_OBJECT
private slots:
  void sortsCharacterByCharacterIgnoringCase_data();
  void sortsCharacterByCharacterIgnoringCase();
  void extraPortsMergedSortedOnce();
  void withoutExtraPortsOnlySystemPorts();
  void activeConsolesLeftOut_data();
  void activeConsolesLeftOut();
};

void TestPortList::sortsCharacterByCharacterIgnoringCase_data() {
  QTest::addColumn<Names>("names");
  QTest::addColumn<Names>("sorted");
  QTest::newRow("numbers as text") << Names{"COM2", "COM10", "COM1"} << Names{"COM1", "COM10", "COM2"};
  QTest::newRow("device paths") << Names{"/dev/ttyS2", "/dev/ttyS10", "/dev/ttyS1"}
                                << Names{"/dev/ttyS1", "/dev/ttyS10", "/dev/ttyS2"};
  // Past the common /dev/tty the letters A, S and U decide; a comparison minding case would put
  // TTYS0 first, since T sorts before t.
  QTest::newRow("case ignored") << Names{"/dev/ttyUSB0", "/dev/ttyACM0", "/dev/TTYS0"}
                                << Names{"/dev/ttyACM0", "/dev/TTYS0", "/dev/ttyUSB0"};
  QTest::newRow("prefix first") << Names{"COM", "COM1", "CO"} << Names{"CO", "COM", "COM1"};
  QTest::newRow("empty") << Names{} << Names{};
}

void TestPortList::sortsCharacterByCharacterIgnoringCase() {
  QFETCH(Names, names);
  QFETCH(Names, sorted);
  SortPortNames(names);
  QCOMPARE(names, sorted);
}

void TestPortList::extraPortsMergedSortedOnce() {
  // Split at the colons this gives six pieces, two of them empty and one a repeat, so three names
  // remain.
  qputenv("DATALOGGER_EXTRA_PORTS", "/tmp/sim2::/tmp/Sim10:/tmp/sim2:/tmp/sim1:");
  const Names ports = EnumComPorts();
  qunsetenv("DATALOGGER_EXTRA_PORTS");

  Names extra;
  std::copy_if(ports.begin(), ports.end(), std::back_inserter(extra),
               [](const std::string& p) { return p.rfind("/tmp/", 0) == 0; });
  QCOMPARE(extra, (Names{"/tmp/sim1", "/tmp/Sim10", "/tmp/sim2"}));
  // Sorting again must change nothing, which checks the order of the whole list without knowing
  // the system ports of this machine.
  Names resorted = ports;
  SortPortNames(resorted);
  QCOMPARE(ports, resorted);
  QVERIFY(std::adjacent_find(ports.begin(), ports.end()) == ports.end());
  QVERIFY(std::find(ports.begin(), ports.end(), "") == ports.end());
}

void TestPortList::withoutExtraPortsOnlySystemPorts() {
  qunsetenv("DATALOGGER_EXTRA_PORTS");
  for (const std::string& p : EnumComPorts()) QVERIFY2(p.rfind("/dev/", 0) == 0, p.c_str());
}

void TestPortList::activeConsolesLeftOut_data() {
  QTest::addColumn<QByteArray>("consoles");  // proc/consoles; "<pty>" stands for the pty's number
  QTest::addColumn<QByteArray>("active");    // sys/class/tty/console/active, "-": none
  QTest::addColumn<Names>("listed");         // without the pty
  QTest::addColumn<bool>("ptyListed");
  // ttyS2 and tty0 are missing even when there is no console: one has type 0, the other no device.
  const Names all{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0"};
  QTest::newRow("no console") << QByteArray() << QByteArray("-") << all << true;
  QTest::newRow("virtual console only")
      << QByteArray("tty0                 -WU (EC p  )    4:1\n") << QByteArray("tty0\n") << all << true;
  QTest::newRow("serial console")
      << QByteArray("ttyS0                -W- (EC p a)    4:64\n") << QByteArray("ttyS0\n")
      << Names{"/dev/ttyS1", "/dev/ttyUSB0"} << true;
  QTest::newRow("two consoles")
      << QByteArray("tty0                 -WU (EC p  )    4:1\nttyUSB0              -W- (E  p a)  188:0\n")
      << QByteArray("tty0 ttyUSB0\n") << Names{"/dev/ttyS0", "/dev/ttyS1"} << true;
  QTest::newRow("named only as active") << QByteArray() << QByteArray("ttyS1\n")
                                        << Names{"/dev/ttyS0", "/dev/ttyUSB0"} << true;
  // The name pts-console matches no port, so only the number can tie the entry to the pty given as
  // an extra port.
  QTest::newRow("extra port that is a console by its number")
      << QByteArray("pts-console          -W- (EC p a)    <pty>\n") << QByteArray("-") << all << false;
}

// Leaving a console out is the list's own rule: the extra ports are not spared,
// whatever path they reach the console by.
void TestPortList::activeConsolesLeftOut() {
  QFETCH(QByteArray, consoles);
  QFETCH(QByteArray, active);
  QFETCH(Names, listed);
  QFETCH(bool, ptyListed);
  FakeRoot root;
  QVERIFY(root.dir.isValid());
  // A pty pair gives a real device node with a number of its own; the master stays open until the
  // list is made, since the other end goes away with it.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  QVERIFY(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0);
  const std::string pty = ::ptsname(master);
  struct stat st {};
  QCOMPARE(::stat(pty.c_str(), &st), 0);
  // For instance, major 136 and minor 3 give 136:3, the form in which the proc/consoles lines end.
  const QByteArray ptyNumber = QByteArray::number(major(st.st_rdev)) + ":" + QByteArray::number(minor(st.st_rdev));
  if (!consoles.isEmpty()) WriteFile(root.path() + "/proc/consoles", consoles.replace("<pty>", ptyNumber).toStdString());
  if (active != "-") WriteFile(root.sysTty("console") + "/active", active.toStdString());

  qputenv("DATALOGGER_EXTRA_PORTS", QByteArray::fromStdString(pty));
  const Names ports = EnumComPorts(root.path());
  qunsetenv("DATALOGGER_EXTRA_PORTS");
  ::close(master);

  Names expected = listed;
  if (ptyListed) expected.push_back(pty);
  // The pty was appended last; sorting moves it to its place, as /dev/pts/3 comes before
  // /dev/ttyS0.
  SortPortNames(expected);
  QCOMPARE(ports, expected);
}

QTEST_GUILESS_MAIN(TestPortList)
#include "tst_portlist.moc"
