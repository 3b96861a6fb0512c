// Port control through the real window against pseudo-terminals: choosing and
// opening a port, the failures of "Open Port" and the state each leaves, bytes on
// their way from the line through the box into the capture log, and the ends of
// a capture (the device gone, the window closed, "Close Port").
#include <asm/termbits.h>  // termios2; <termios.h> would clash with it
#include <sys/ioctl.h>

#include "portfixture.h"
#include "portlist.h"

namespace {

// Drives the real window and a pseudo-terminal together: a test writes bytes into the master side,
// pumps events until they show in the box, and then compares the box, the buttons, the port object
// and the log. Each test run builds its own PortFixture, which supplies the terminal, the window
// and the recorded dialogs. A capture begins with openPty or a click on bopen and ends with
// bclose, a lost device or the closing window. The log holds a time line first and then blocks
// that each end in CR LF.
constexpr char kMissingDevice[] = "/dev/datalogger-no-such-port";

// The rate the line runs at, read through the test's own descriptor of the slave.
speed_t LineRate(int slave) {
  // termios2 carries the speed as a plain number, which a rate such as 111111 needs because it has
  // no B constant. The settings belong to the terminal and not to one descriptor, so the test's
  // descriptor sees what the program set. A failed ioctl gives 0, which matches no expected rate.
  termios2 t{};
  return ::ioctl(slave, TCGETS2, &t) == 0 ? t.c_ospeed : 0;
}

// The log's first line without its CR LF: "12:34:56\r\nabc" gives "12:34:56". An empty result
// means that no line has been finished yet.
QByteArray TimeLine(const QByteArray& log) {
  const int end = log.indexOf("\r\n");
  return end < 0 ? QByteArray() : log.left(end);
}

bool Idle(TForm1& form) { return !form.bopen->isHidden() && form.bclose->isHidden() && form.BitBtn1->isEnabled(); }

// Not simply the opposite of Idle: a half-switched window, say with both buttons showing,
// satisfies neither, so both states are tested by name.
bool Capturing(TForm1& form) {
  return form.bopen->isHidden() && !form.bclose->isHidden() && !form.BitBtn1->isEnabled();
}

// The 255 values from 1 to 255. Zero is left out because the program drops it, and the box could
// then not equal what was sent.
QByteArray AllBytesButZero() {
  QByteArray s;
  for (int b = 1; b < 256; ++b) s += char(b);
  return s;
}

}  // namespace

class TestPort : public QObject {
  Q_OBJECT
private slots:
  void formCreateSelectsSecondPortAndRate_data();
  void formCreateSelectsSecondPortAndRate();
  void captureThroughThePty_data();
  void captureThroughThePty();
  void openFailuresLeaveCapturingState_data();
  void openFailuresLeaveCapturingState();
  void clearTextDiscardsUnflushedBytes();
  void zeroBytesDroppedOthersKept();
  void largeStreamReachesLogByteExact();
  void choosersDuringCaptureLeaveOpenPortAlone();
  void deviceGoneEndsCaptureKeepingEverything();
  void closingWindowFinishesCapture();
  void bytesAfterClosePortNeverReachTheBox();
};

void TestPort::formCreateSelectsSecondPortAndRate_data() {
  QTest::addColumn<QStringList>("otherPorts");
  QTest::addColumn<QString>("selected");  // empty: depends on the machine's ports
  QTest::newRow("the pty alone") << QStringList() << QString();
  // "/a..." sorts before every "/dev/..." name, so these two lead the list.
  QTest::newRow("two sorted to the front")
      << QStringList{"/a-datalogger-2", "/A-datalogger-1"} << QString("/a-datalogger-2");
}

void TestPort::formCreateSelectsSecondPortAndRate() {
  QFETCH(QStringList, otherPorts);
  QFETCH(QString, selected);
  std::vector<std::string> others;
  for (const QString& p : otherPorts) others.push_back(p.toStdString());
  PortFixture f(others);
  QVERIFY(f.pty.ok());
  // Asked after the fixture is built, so that the list can include its pseudo-terminal.
  const std::vector<std::string> ports = EnumComPorts();
  QStringList listed;
  for (int i = 0; i < f.form().ComboBox1->count(); ++i) listed << f.form().ComboBox1->itemText(i);
  QStringList expected;
  for (const std::string& p : ports) expected << QString::fromStdString(p);
  QCOMPARE(listed, expected);
  QVERIFY(listed.contains(QString::fromStdString(f.pty.slavePath())));
  QCOMPARE(f.form().ComboBox1->currentIndex(), ports.size() >= 2 ? 1 : -1);
  // The extra ports are given as 2 then 1 but listed in sorted order: "/A-datalogger-1" at index 0
  // and "/a-datalogger-2" at index 1, the one preselected.
  if (!selected.isEmpty()) QCOMPARE(f.form().ComboBox1->currentText(), selected);
  QCOMPARE(f.form().ComboBox2->currentIndex(), 10);
  QCOMPARE(f.form().ComboBox2->currentText(), QString("111111"));
  QVERIFY(f.app->dialogs.shown.empty());
}

void TestPort::captureThroughThePty_data() {
  QTest::addColumn<QString>("rateText");
  QTest::newRow("preselected") << "111111";
  QTest::newRow("leading blanks") << "   111111";
  // A dollar sign marks hexadecimal: 1B207 is 65536 + 45056 + 512 + 7 = 111111, so all three rows
  // expect the same line rate.
  QTest::newRow("hexadecimal") << "$1B207";
}

void TestPort::captureThroughThePty() {
  QFETCH(QString, rateText);
  PortFixture f;
  QVERIFY(f.pty.ok());
  f.form().ComboBox2->setEditText(rateText);
  QVERIFY(f.openPty());
  QVERIFY(f.app->dialogs.shown.empty());
  QVERIFY(Capturing(f.form()));
  QCOMPARE(LineRate(f.pty.slave()), speed_t(111111));

  // 255 + 14 = 269 bytes, sent as 100 and 169, so the second write must be appended to the first.
  // The CR LF inside the data must come through unchanged.
  const QByteArray data = AllBytesButZero() + "\r\nsecond write";
  QVERIFY(f.sendAndWait(data.left(100)));
  QVERIFY(f.sendAndWait(data.mid(100)));
  QCOMPARE(f.memoText(), data);

  f.form().bclose->click();
  QVERIFY(Idle(f.form()));
  QVERIFY(!f.form().ComPort1->Connected());
  QVERIFY(!TimeLine(f.app->log()).isEmpty());
  // Closing the port writes the box's text as the last block and adds the CR LF that ends it.
  QCOMPARE(f.app->blocks(), data + "\r\n");
  QCOMPARE(f.memoText(), data);  // the box keeps its text
  QVERIFY(f.app->dialogs.shown.empty());
}

void TestPort::openFailuresLeaveCapturingState_data() {
  QTest::addColumn<QString>("port");  // "<pty>": the pseudo-terminal; empty: nothing chosen
  QTest::addColumn<QString>("rateText");
  QTest::addColumn<bool>("heldElsewhere");
  QTest::addColumn<QString>("message");  // as the error box shows it
  const QString notFound = "Unable to open com port (win error code: 2)";
  QTest::newRow("no port chosen") << "" << "111111" << false << notFound;
  QTest::newRow("missing device") << kMissingDevice << "111111" << false << notFound;
  // Blanks are accepted before the number, as the capture test shows, but not after it.
  QTest::newRow("rate with a trailing blank")
      << "<pty>" << "111111 " << false << "'111111 ' is not a valid integer value.";
  QTest::newRow("rate text empty") << "<pty>" << "" << false << "'' is not a valid integer value.";
  // "0" is a valid integer, so it passes the text conversion and fails only when the rate is
  // applied to the port.
  QTest::newRow("rate refused") << "<pty>" << "0" << false
                                << "SetCommState function failed (win error code: 87)";
  QTest::newRow("port held by another opener")
      << "<pty>" << "111111" << true << "Unable to open com port (win error code: 32)";
}

void TestPort::openFailuresLeaveCapturingState() {
  QFETCH(QString, port);
  QFETCH(QString, rateText);
  QFETCH(bool, heldElsewhere);
  QFETCH(QString, message);
  // The missing device is offered in the chooser, so that it can be picked like a real port.
  PortFixture f({kMissingDevice});
  QVERIFY(f.pty.ok());
  TForm1& form = f.form();
  TComPort holder;
  if (heldElsewhere) {
    holder.Port = f.pty.slavePath();
    holder.Open();
  }
  // The terminal's path is known only at run time, so the rows carry a placeholder that is
  // replaced here.
  const std::string chosen = port == "<pty>" ? f.pty.slavePath() : port.toStdString();
  if (chosen.empty())
    form.ComboBox1->setCurrentIndex(-1);
  else
    QVERIFY(f.choose(chosen));
  form.ComboBox2->setEditText(rateText);
  // Leftover text, to show below that "Open Port" empties the box even when opening fails.
  form.Memo1->SetText("from before");

  form.bopen->click();
  QCOMPARE(f.app->errorTexts(), std::vector<std::string>{message.toStdString()});
  // A failed opening still switches the buttons and starts the log with its time line, so the user
  // has to press "Close Port" to get back.
  QVERIFY(Capturing(form));
  QVERIFY(!form.ComPort1->Connected());
  QCOMPARE(form.ComPort1->Port, chosen);
  QVERIFY(f.memoText().isEmpty());
  const QByteArray timeLine = TimeLine(f.app->log());
  QVERIFY(!timeLine.isEmpty());
  QCOMPARE(f.app->log(), timeLine + "\r\n");
  // The refused attempt must not disturb the opener that already holds the port.
  if (heldElsewhere) QVERIFY(holder.Connected());

  form.bclose->click();
  QCOMPARE(f.app->errorTexts().size(), size_t(1));
  QVERIFY(Idle(form));
  // Closing writes the empty box as a block of its own, which is a bare CR LF after the time line,
  // and raises no second message.
  QCOMPARE(f.app->log(), timeLine + "\r\n\r\n");
}

void TestPort::clearTextDiscardsUnflushedBytes() {
  PortFixture f;
  QVERIFY(f.openPty());
  QVERIFY(f.sendAndWait("gone"));
  // Until a flush the bytes exist only in the box, so clearing it keeps "gone" out of the log.
  f.form().Button3->click();
  QVERIFY(f.memoText().isEmpty());
  QVERIFY(f.sendAndWait("kept"));
  f.form().bclose->click();
  QCOMPARE(f.app->blocks(), QByteArray("kept\r\n"));
  QVERIFY(f.app->dialogs.shown.empty());
}

void TestPort::zeroBytesDroppedOthersKept() {
  PortFixture f;
  QVERIFY(f.openPty());
  // The length is passed because the data starts with a zero byte; without it QByteArray would
  // stop there and be empty.
  const QByteArray chunk("\0ab\0\0cd\0", 8);
  QCOMPARE(f.pty.writeSome(std::string_view(chunk.constData(), size_t(chunk.size()))), size_t(chunk.size()));
  // Of the eight bytes four are zeros, so four are expected. Waiting for "at least" lets a surplus
  // end the wait and show up in the comparison.
  QVERIFY(PumpUntil([&] { return f.memoText().size() >= 4; }, 5000));
  QCOMPARE(f.memoText(), QByteArray("abcd"));
  QVERIFY(f.sendAndWait("e"));  // nothing of the chunk was still on its way
  f.form().bclose->click();
  QCOMPARE(f.app->blocks(), QByteArray("abcde\r\n"));
}

void TestPort::largeStreamReachesLogByteExact() {
  PortFixture f;
  QVERIFY(f.openPty());
  // The stream holds no CR, so a CR LF in the log can only be the end of a block. That makes the
  // count below a count of flushes and lets JoinBlocks restore the data exactly.
  const QByteArray data = StreamWithoutCR(300 * 1024, 11);
  QVERIFY(f.sendAndWait(data, 60000));
  f.form().bclose->click();
  const QByteArray blocks = f.app->blocks();
  QVERIFY2(blocks.count("\r\n") >= 4, "expected several flushes");
  QVERIFY(blocks.endsWith("\r\n"));
  QVERIFY(JoinBlocks(blocks) == data);
  QVERIFY(f.app->dialogs.shown.empty());
}

void TestPort::choosersDuringCaptureLeaveOpenPortAlone() {
  PortFixture f({kMissingDevice});
  QVERIFY(f.openPty());
  TForm1& form = f.form();
  QVERIFY(f.choose(kMissingDevice));
  form.ComboBox2->setEditText("9600");
  QVERIFY(f.sendAndWait("still here"));
  QVERIFY(form.ComPort1->Connected());
  QCOMPARE(form.ComPort1->Port, f.pty.slavePath());
  // Port and rate are read from the choosers when "Open Port" is pressed, so the edited 9600 has
  // no effect on the running capture.
  QCOMPARE(form.ComPort1->CustomBaudRate, 111111);
  QCOMPARE(LineRate(f.pty.slave()), speed_t(111111));
  form.bclose->click();
  QCOMPARE(f.app->blocks(), QByteArray("still here\r\n"));
  // The next "Open Port" takes the new choice.
  form.bopen->click();
  QCOMPARE(f.app->errorTexts(), std::vector<std::string>{"Unable to open com port (win error code: 2)"});
  // The new rate has been taken over although the opening failed.
  QCOMPARE(form.ComPort1->CustomBaudRate, 9600);
}

void TestPort::deviceGoneEndsCaptureKeepingEverything() {
  PortFixture f;
  QVERIFY(f.openPty());
  const QByteArray data = StreamWithoutCR(20000, 12);
  QVERIFY(f.sendAndWait(data));
  // Closing the master hangs up the slave, which the program sees as a device that was unplugged.
  // No button is pressed: the window has to return to idle by itself.
  f.pty.closeMaster();
  QVERIFY(PumpUntil([&] { return Idle(f.form()); }, 5000));
  QVERIFY(!f.form().ComPort1->Connected());
  QCOMPARE(f.app->errorTexts(), std::vector<std::string>{"The device was disconnected (win error code: 1117)"});
  const QByteArray blocks = f.app->blocks();
  QVERIFY(blocks.endsWith("\r\n"));
  QVERIFY(blocks.count("\r\n") >= 2);  // flushed on the way, finished at the end
  QVERIFY(JoinBlocks(blocks) == data);
  // Reported once; nothing follows.
  PumpUntil([] { return false; }, 200);
  QCOMPARE(f.app->errorTexts().size(), size_t(1));
  QCOMPARE(f.app->blocks(), blocks);
}

void TestPort::closingWindowFinishesCapture() {
  PortFixture f;
  QVERIFY(f.openPty());
  QByteArray data = StreamWithoutCR(20000, 13);
  QVERIFY(f.sendAndWait(data));
  // A last block still in the box: one byte more if the stream just ended a block.
  while (f.memoText().isEmpty()) {
    // Added to the expected data as well, so that the joined log can still be compared with the
    // whole stream.
    data += 'x';
    QVERIFY(f.sendAndWait("x"));
  }
  f.form().close();
  QVERIFY(!f.form().ComPort1->Connected());
  const QByteArray blocks = f.app->blocks();
  QVERIFY(blocks.count("\r\n") >= 2);
  // The box keeps its text after the close, so it can be compared with the block written last.
  QVERIFY(blocks.endsWith(f.memoText() + "\r\n"));
  QVERIFY(JoinBlocks(blocks) == data);
  QVERIFY(f.app->dialogs.shown.empty());
}

void TestPort::bytesAfterClosePortNeverReachTheBox() {
  PortFixture f;
  QVERIFY(f.openPty());
  QVERIFY(f.sendAndWait("before"));
  f.form().bclose->click();
  // The terminal still accepts the bytes after the program has closed its side, so their absence
  // from the box is the program's doing.
  QCOMPARE(f.pty.writeSome("after"), size_t(5));
  // The condition is never true, so this just runs the event loop for 200 ms, giving a late read
  // the chance to show itself.
  PumpUntil([] { return false; }, 200);
  QCOMPARE(f.memoText(), QByteArray("before"));
  QCOMPARE(f.app->blocks(), QByteArray("before\r\n"));
}

QTEST_MAIN(TestPort)
#include "tst_app_port.moc"
