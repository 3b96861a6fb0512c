#include <QtTest>

#include <algorithm>

#include "portlist.h"

using Names = std::vector<std::string>;
Q_DECLARE_METATYPE(Names)

class TestPortList : public QObject {
  Q_OBJECT
private slots:
  void sortsCharacterByCharacterIgnoringCase_data();
  void sortsCharacterByCharacterIgnoringCase();
  void extraPortsMergedSortedOnce();
  void withoutExtraPortsOnlySystemPorts();
};

void TestPortList::sortsCharacterByCharacterIgnoringCase_data() {
  QTest::addColumn<Names>("names");
  QTest::addColumn<Names>("sorted");
  QTest::newRow("numbers as text") << Names{"COM2", "COM10", "COM1"} << Names{"COM1", "COM10", "COM2"};
  QTest::newRow("device paths") << Names{"/dev/ttyS2", "/dev/ttyS10", "/dev/ttyS1"}
                                << Names{"/dev/ttyS1", "/dev/ttyS10", "/dev/ttyS2"};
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
  qputenv("DATALOGGER_EXTRA_PORTS", "/tmp/sim2::/tmp/Sim10:/tmp/sim2:/tmp/sim1:");
  const Names ports = EnumComPorts();
  qunsetenv("DATALOGGER_EXTRA_PORTS");

  Names extra;
  std::copy_if(ports.begin(), ports.end(), std::back_inserter(extra),
               [](const std::string& p) { return p.rfind("/tmp/", 0) == 0; });
  QCOMPARE(extra, (Names{"/tmp/sim1", "/tmp/Sim10", "/tmp/sim2"}));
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

QTEST_GUILESS_MAIN(TestPortList)
#include "tst_portlist.moc"
