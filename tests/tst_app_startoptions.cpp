// The window as the command line starts it (--port, --baud, --log), the command
// line itself, and the "Com Port" list read again each time it opens.
#include <asm/termbits.h>  // termios2; <termios.h> would clash with it
#include <sys/ioctl.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QLabel>

#include "capturelog.h"
#include "commandline.h"
#include "imagecanvas.h"
#include "portfixture.h"
#include "portlist.h"

namespace {

// Asks the kernel for the output speed as a plain number, so rates without a standard constant,
// such as 111111 or 250000, can be compared directly. A failed call gives 0, which matches no rate
// expected here.
speed_t LineRate(int fd) {
  termios2 t{};
  return ::ioctl(fd, TCGETS2, &t) == 0 ? t.c_ospeed : 0;
}

QByteArray Bytes(const std::string& s) { return QByteArray::fromStdString(s); }

// A name with byte 0xE9 (é in Latin-1, not valid UTF-8) in a folder of its own.
QByteArray NotUtf8(const QTemporaryDir& dir, const char* stem) {
  // The last byte is appended after the folder name is encoded, so it reaches the system calls as
  // it is and no text codec touches it.
  return QFile::encodeName(dir.path()) + "/" + stem + "\xE9";
}

// Qt's temporary folder cannot remove a name it cannot decode; this goes first.
struct UnlinkAtEnd {
  QByteArray path;
  // Locals are destroyed in reverse order, so this must be declared after the QTemporaryDir that
  // holds the file. An empty path means that no file was made and nothing is removed.
  ~UnlinkAtEnd() {
    if (!path.isEmpty()) ::unlink(path.constData());
  }
};

// The window built with options, in a home folder of its own.
class OptionsWindow {
public:
  // Both variables must be set before the form is built: its constructor already fills the port
  // list, and the default log path lies under HOME.
  explicit OptionsWindow(const StartOptions& options, const QByteArray& extraPorts = {}) {
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("DATALOGGER_EXTRA_PORTS", extraPorts);
    form = std::make_unique<TForm1>(dialogs, "datalogger", options);
  }
  // The form goes first, while its home folder, its dialogs and the extra ports are still there.
  ~OptionsWindow() {
    form.reset();
    qunsetenv("DATALOGGER_EXTRA_PORTS");
  }
  // Gives the texts in the order shown, so comparing with Sorted() checks the order as well as the
  // contents.
  QStringList entries() const {
    QStringList r;
    for (int i = 0; i < form->ComboBox1->count(); ++i) r << form->ComboBox1->itemText(i);
    return r;
  }
  std::vector<std::string> errors() const {
    std::vector<std::string> r;
    for (auto& e : dialogs.errors()) r.push_back(e.text);
    return r;
  }
  // Opens and closes the list, as the user does.
  void dropDown() {
    form->ComboBox1->showPopup();
    form->ComboBox1->hidePopup();
  }
  QByteArray memo() const { return Bytes(form->Memo1->Text()); }

  QTemporaryDir home;
  FakeDialogs dialogs;
  std::unique_ptr<TForm1> form;
};

// Takes a copy, puts it in SortPortNames order and decodes it as the list shows it. Decoding can
// lose bytes that are not valid text, so tests compare ChosenPort() too where the exact name
// matters.
QStringList Sorted(std::vector<std::string> ports) {
  SortPortNames(ports);
  QStringList r;
  for (const std::string& p : ports) r << QString::fromLocal8Bit(p);
  return r;
}

// The program name comes first, as in a real argv, so the count passed on is one more than the
// number of arguments.
std::vector<const char*> Argv(const QList<QByteArray>& args) {
  std::vector<const char*> argv{"datalogger"};
  for (const QByteArray& a : args) argv.push_back(a.constData());
  return argv;
}

}  // namespace

// Most tests start from pseudo terminals standing in for serial ports, build an OptionsWindow, and
// work its controls as a user would. What the window did is then read from three sides: its
// widgets, the line settings and bytes on the pty, and the boxes FakeDialogs recorded. The
// extra-ports variable can be changed while a window lives, which is how ports appear and vanish.
class TestStartOptions : public QObject {
  Q_OBJECT
private slots:
  void commandLine_data();
  void commandLine();
  void noOptionsGivesTheLaidOutStart();
  void portOptionPreselects_data();
  void portOptionPreselects();
  void baudOptionFillsTheBox_data();
  void baudOptionFillsTheBox();
  void logOptionWritesNamesAndPlotsThatFile();
  void listReadAgainOnOpening();
  void listReadAgainDuringCaptureLeavesTheOpenPort();
  void chosenPortIsTheToolTipAndTheListFitsIt();
};

// Each row holds the arguments, the outcome, and the three option values. The mark "-" keeps an
// option that was not given apart from one given an empty value.
void TestStartOptions::commandLine_data() {
  QTest::addColumn<QList<QByteArray>>("args");
  QTest::addColumn<int>("action");
  QTest::addColumn<QByteArray>("port");  // "-": not set
  QTest::addColumn<QByteArray>("baud");
  QTest::addColumn<QByteArray>("log");
  using A = CommandLine::Action;
  using L = QList<QByteArray>;
  // A relative log path is expected back joined to the current folder: "caps/one.txt" started in
  // /work becomes /work/caps/one.txt.
  const QByteArray cwd = QFile::encodeName(QDir::currentPath());
  QTest::newRow("none") << L{} << int(A::Run) << QByteArray("-") << QByteArray("-") << QByteArray("-");
  QTest::newRow("all three") << L{"--port", "/dev/ttyUSB0", "--baud", "9600", "--log", "/tmp/a.txt"} << int(A::Run)
                             << QByteArray("/dev/ttyUSB0") << QByteArray("9600") << QByteArray("/tmp/a.txt");
  // The leading space of the baud text must survive: the parser hands the text on and does not
  // trim it.
  QTest::newRow("with =, one dash") << L{"--port=/dev/x", "-baud", " 250000"} << int(A::Run) << QByteArray("/dev/x")
                                    << QByteArray(" 250000") << QByteArray("-");
  QTest::newRow("bytes kept") << L{"--port", "/tmp/p\xE9\xFF", "--log", "/tmp/l\xE9"} << int(A::Run)
                              << QByteArray("/tmp/p\xE9\xFF") << QByteArray("-") << QByteArray("/tmp/l\xE9");
  QTest::newRow("relative log") << L{"--log", "caps/one.txt"} << int(A::Run) << QByteArray("-") << QByteArray("-")
                                << cwd + "/caps/one.txt";
  // The port stands before --help, yet it is expected to be unset: a line that only asks for help
  // yields no options.
  QTest::newRow("help") << L{"--port", "/dev/x", "--help"} << int(A::Help) << QByteArray("-") << QByteArray("-")
                        << QByteArray("-");
  QTest::newRow("-h") << L{"-h"} << int(A::Help) << QByteArray("-") << QByteArray("-") << QByteArray("-");
  QTest::newRow("version") << L{"--version"} << int(A::Version) << QByteArray("-") << QByteArray("-")
                           << QByteArray("-");
  QTest::newRow("unknown option") << L{"--prot", "/dev/x"} << int(A::Fail) << QByteArray("-") << QByteArray("-")
                                  << QByteArray("-");
  QTest::newRow("argument") << L{"/dev/ttyUSB0"} << int(A::Fail) << QByteArray("-") << QByteArray("-")
                            << QByteArray("-");
  // An empty value is refused like a missing one, but it takes a different path: here the option
  // does have an argument.
  QTest::newRow("empty path") << L{"--log", ""} << int(A::Fail) << QByteArray("-") << QByteArray("-")
                              << QByteArray("-");
  QTest::newRow("value missing") << L{"--port"} << int(A::Fail) << QByteArray("-") << QByteArray("-")
                                 << QByteArray("-");
}

void TestStartOptions::commandLine() {
  QFETCH(QList<QByteArray>, args);
  QFETCH(int, action);
  QFETCH(QByteArray, port);
  QFETCH(QByteArray, baud);
  QFETCH(QByteArray, log);
  const std::vector<const char*> argv = Argv(args);
  const CommandLine c = ParseCommandLine(int(argv.size()), argv.data(), false);
  QCOMPARE(int(c.action), action);
  // An absent option becomes "-", while a present but empty one would become an empty array, so
  // the two cannot pass for each other.
  auto shown = [](const std::optional<std::string>& v) { return v ? Bytes(*v) : QByteArray("-"); };
  QCOMPARE(shown(c.options.port), port);
  QCOMPARE(shown(c.options.baud), baud);
  QCOMPARE(shown(c.options.log), log);
  // An error text must be there exactly when the action is Fail; help and version leave it empty.
  QCOMPARE(c.error.empty(), action != int(CommandLine::Action::Fail));
  // Before the application object, Qt's own options are still there and
  // only --help and --version count.
  const std::vector<const char*> withQt = Argv(args + QList<QByteArray>{"-platform", "offscreen", "-reverse"});
  const CommandLine early = ParseCommandLine(int(withQt.size()), withQt.data(), true);
  // In the early pass even the failing rows must give Run, because an option unknown at that point
  // may be one of Qt's. Only the later pass may refuse the line.
  const bool answers = action == int(CommandLine::Action::Help) || action == int(CommandLine::Action::Version);
  QCOMPARE(int(early.action), answers ? action : int(CommandLine::Action::Run));
}

void TestStartOptions::noOptionsGivesTheLaidOutStart() {
  // Two ports guarantee that index 1, expected to be chosen below, exists on a machine with no
  // serial port at all.
  Pty a, b;
  QVERIFY(a.ok() && b.ok());
  OptionsWindow w({}, Bytes(a.slavePath() + ":" + b.slavePath()));
  const std::vector<std::string> ports = EnumComPorts();
  QCOMPARE(w.entries(), Sorted(ports));
  QCOMPARE(w.form->ComboBox1->currentIndex(), 1);
  QCOMPARE(w.form->ComboBox1->ChosenPort(), ports[1]);
  QCOMPARE(w.form->ComboBox2->currentIndex(), 10);
  QCOMPARE(w.form->ComboBox2->currentText(), QString("111111"));
  QCOMPARE(w.form->Label6->text(), QString("data to file ~/psocdata.txt"));
  QVERIFY(w.form->Label6->toolTip().isEmpty());
  // The note shortens the home folder to ~, but the log holds the whole path: with home /tmp/h
  // that is /tmp/h/psocdata.txt.
  QCOMPARE(w.form->log().path(), (w.home.path().toLocal8Bit() + "/psocdata.txt").toStdString());
  QVERIFY(w.dialogs.shown.empty());
}

void TestStartOptions::portOptionPreselects_data() {
  QTest::addColumn<bool>("listed");   // the pty is among the extra ports
  QTest::addColumn<bool>("notUtf8");  // the port is named through a link with byte 0xE9
  QTest::newRow("in the list") << true << false;
  QTest::newRow("added to the list") << false << false;
  // The link is not among the extra ports, so its name can enter the list only through the option.
  QTest::newRow("a name that is not UTF-8") << false << true;
}

// The chosen port goes to the line as the bytes it was given as, and the
// first "Open Port" captures it.
void TestStartOptions::portOptionPreselects() {
  QFETCH(bool, listed);
  QFETCH(bool, notUtf8);
  Pty pty, other;
  QVERIFY(pty.ok() && other.ok());
  QTemporaryDir links;
  UnlinkAtEnd link;
  std::string port = pty.slavePath();
  if (notUtf8) {
    link.path = NotUtf8(links, "port");
    port = link.path.toStdString();
    // The link leads to the pty, so opening the odd name opens the same terminal that the test
    // writes to.
    QCOMPARE(::symlink(pty.slavePath().c_str(), port.c_str()), 0);
  }
  // The other pty is listed in every row, so there is another port that could be chosen by
  // mistake.
  const std::string extra = listed ? other.slavePath() + ":" + port : other.slavePath();
  StartOptions options;
  options.port = port;
  OptionsWindow w(options, Bytes(extra));

  // EnumComPorts knows nothing of the options, so an unlisted port is added by hand. A listed one
  // is not, which also checks that the option does not enter it twice.
  std::vector<std::string> expected = EnumComPorts();
  if (!listed) expected.push_back(port);
  QCOMPARE(w.entries(), Sorted(expected));
  // This compares the exact bytes; the next check compares only the decoded text on screen, which
  // may have lost the odd byte.
  QCOMPARE(w.form->ComboBox1->ChosenPort(), port);
  QCOMPARE(w.form->ComboBox1->currentText(), QString::fromLocal8Bit(Bytes(port)));
  QCOMPARE(w.form->ComboBox2->currentText(), QString("111111"));
  // The port named on the command line stays in the list when it is read again.
  w.dropDown();
  QCOMPARE(w.form->ComboBox1->ChosenPort(), port);

  w.form->bopen->click();
  QVERIFY(w.errors().empty());
  QVERIFY(w.form->ComPort1->Connected());
  QCOMPARE(w.form->ComPort1->Port, port);
  // Line settings belong to the terminal, not to one descriptor, so the test's own slave
  // descriptor shows the rate the window set.
  QCOMPARE(LineRate(pty.slave()), speed_t(111111));
  QCOMPARE(pty.writeSome("from the device"), size_t(15));
  QVERIFY(PumpUntil([&] { return w.memo().size() >= 15; }, 5000));
  w.form->bclose->click();
  // Compared after closing, so anything that closing added to the memo would show.
  QCOMPARE(w.memo(), QByteArray("from the device"));
}

// One rate is an entry of the box, the other is not and must be accepted as typed text.
void TestStartOptions::baudOptionFillsTheBox_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<int>("rate");
  QTest::newRow("in the list") << QByteArray("9600") << 9600;
  QTest::newRow("typed") << QByteArray("250000") << 250000;
}

void TestStartOptions::baudOptionFillsTheBox() {
  QFETCH(QByteArray, text);
  QFETCH(int, rate);
  Pty pty;
  QVERIFY(pty.ok());
  StartOptions options;
  options.port = pty.slavePath();
  options.baud = text.toStdString();
  OptionsWindow w(options);
  QCOMPARE(w.form->ComboBox2->currentText(), QString::fromLatin1(text));
  w.form->bopen->click();
  QVERIFY(w.errors().empty());
  // The numeric rate is filled in for 9600 too, although that is a standard speed.
  QCOMPARE(w.form->ComPort1->CustomBaudRate, rate);
  QCOMPARE(LineRate(pty.slave()), speed_t(rate));
  w.form->bclose->click();
}

void TestStartOptions::logOptionWritesNamesAndPlotsThatFile() {
  Pty pty;
  QVERIFY(pty.ok());
  QTemporaryDir logs;
  const QByteArray logPath = NotUtf8(logs, "capture") + ".txt";
  // Declared after the folder, so the file is gone before the folder is cleaned up, even when a
  // check ends the test early.
  UnlinkAtEnd logFile{logPath};
  StartOptions options;
  options.port = pty.slavePath();
  options.log = logPath.toStdString();
  OptionsWindow w(options);

  // The note names the file, cut to the panel; the whole path is its tooltip.
  QLabel* note = w.form->Label6;
  QVERIFY(note->text().startsWith("data to file "));
  QVERIFY(note->text() != QString("data to file ~/psocdata.txt"));
  // right() is the last column inside the bevel. If that is 109, x + width may be 109 at most, so
  // the note's last column is 108 and one column stays free.
  QVERIFY(note->x() + note->width() <= w.form->Bevel2->geometry().right());
  QCOMPARE(note->toolTip(), QString::fromLocal8Bit(logPath));

  w.form->bopen->click();
  QVERIFY(w.form->ComPort1->Connected());
  // Sweeps of the square wave: the sync code, then samples at 5 V and 0 V.
  QByteArray sweeps;
  // One sweep is 1 + 30 + 30 = 61 bytes, so twenty make 1220.
  for (int i = 0; i < 20; ++i) sweeps += "2" + QByteArray(30, char(64)) + QByteArray(30, char(225));
  QCOMPARE(pty.writeSome(std::string_view(sweeps.constData(), size_t(sweeps.size()))), size_t(sweeps.size()));
  // All bytes must have arrived before the capture is closed, or the end of the file checked below
  // would be cut short.
  QVERIFY(PumpUntil([&] { return w.memo().size() >= sweeps.size(); }, 5000));
  w.form->bclose->click();
  QVERIFY(w.errors().empty());

  // Read by its bytes: the name need not survive a trip through QString.
  QFile raw;
  QVERIFY(raw.open(::open(logPath.constData(), O_RDONLY), QIODevice::ReadOnly, QFile::AutoCloseHandle));
  const QByteArray written = raw.readAll();
  // Only the end is fixed, so text ahead of the capture is allowed. The sweeps must stand there
  // byte for byte between line ends.
  QVERIFY(written.endsWith("\r\n" + sweeps + "\r\n"));
  // The option replaces the default log, so no second file may appear in the home folder.
  QVERIFY(!QFile::exists(w.home.filePath("psocdata.txt")));

  // "Draw" reads that file: red traces on the chart, no failure.
  w.form->BitBtn1->click();
  QVERIFY(w.errors().empty());
  // Counts red pixels over the chart area. The low limit proves that traces were drawn without
  // fixing their exact shape.
  int red = 0;
  for (int x = 0; x < 870; ++x)
    for (int y = 0; y < 680; ++y) red += w.form->canvas().Pixel(x, y) == clRed;
  QVERIFY2(red > 100, qPrintable(QString::number(red)));
}

// Each time the list opens it is read again: a new port shows, a vanished one
// goes, the chosen one stays chosen while it exists, and nothing is chosen in
// place of one that went.
void TestStartOptions::listReadAgainOnOpening() {
  Pty a, b, c;
  QVERIFY(a.ok() && b.ok() && c.ok());
  OptionsWindow w({}, Bytes(a.slavePath() + ":" + b.slavePath()));
  // Checked first because an index of -1 would clear the choice, and the later checks would then
  // prove nothing.
  QVERIFY(w.form->ComboBox1->IndexOfPort(b.slavePath()) >= 0);
  w.form->ComboBox1->setCurrentIndex(w.form->ComboBox1->IndexOfPort(b.slavePath()));

  // One port goes, one comes and the chosen one stays, so its place in the list may shift. The
  // choice must follow the path, not the index.
  qputenv("DATALOGGER_EXTRA_PORTS", Bytes(b.slavePath() + ":" + c.slavePath()));
  QCOMPARE(w.form->ComboBox1->IndexOfPort(c.slavePath()), -1);  // nothing read before the list opens
  w.dropDown();
  QCOMPARE(w.entries(), Sorted(EnumComPorts()));
  QVERIFY(w.form->ComboBox1->IndexOfPort(c.slavePath()) >= 0);
  QCOMPARE(w.form->ComboBox1->IndexOfPort(a.slavePath()), -1);
  QCOMPARE(w.form->ComboBox1->ChosenPort(), b.slavePath());

  qputenv("DATALOGGER_EXTRA_PORTS", Bytes(c.slavePath()));
  w.dropDown();
  QCOMPARE(w.form->ComboBox1->IndexOfPort(b.slavePath()), -1);
  // Another port is still listed, but choosing it unasked could open the wrong device, so the box
  // must stay empty.
  QCOMPARE(w.form->ComboBox1->currentIndex(), -1);
  QCOMPARE(w.form->ComboBox1->currentText(), QString());
  QVERIFY(w.form->ComboBox1->toolTip().isEmpty());
  // Nothing chosen stays nothing chosen.
  w.dropDown();
  QCOMPARE(w.form->ComboBox1->currentIndex(), -1);
  QVERIFY(w.dialogs.shown.empty());
}

void TestStartOptions::listReadAgainDuringCaptureLeavesTheOpenPort() {
  Pty pty;
  QVERIFY(pty.ok());
  // The port is picked by hand, not by an option: one named on the command line would stay in the
  // list and could not vanish.
  StartOptions none;
  OptionsWindow w(none, Bytes(pty.slavePath()));
  w.form->ComboBox1->setCurrentIndex(w.form->ComboBox1->IndexOfPort(pty.slavePath()));
  w.form->bopen->click();
  QVERIFY(w.form->ComPort1->Connected());

  qputenv("DATALOGGER_EXTRA_PORTS", "");
  w.dropDown();
  QCOMPARE(w.form->ComboBox1->IndexOfPort(pty.slavePath()), -1);
  QVERIFY(w.form->ComPort1->Connected());
  // The open connection keeps its own port name, apart from what the list now offers.
  QCOMPARE(w.form->ComPort1->Port, pty.slavePath());
  QCOMPARE(pty.writeSome("still"), size_t(5));
  // Bytes sent after the list was read again still arrive, so the capture itself went on, not just
  // its connected state.
  QVERIFY(PumpUntil([&] { return w.memo() == "still"; }, 5000));
  w.form->bclose->click();
  QVERIFY(w.dialogs.shown.empty());
}

void TestStartOptions::chosenPortIsTheToolTipAndTheListFitsIt() {
  Pty pty;
  QVERIFY(pty.ok());
  const std::string longPath = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZ3MX-if00-port0";
  // The variable separates ports with colons, so a path listed here must not contain one. The long
  // path is only listed and chosen, not opened.
  OptionsWindow w({}, Bytes(pty.slavePath() + ":" + longPath));
  TPortChooser* chooser = w.form->ComboBox1;
  chooser->setCurrentIndex(chooser->IndexOfPort(longPath));
  QCOMPARE(chooser->toolTip(), QString::fromStdString(longPath));
  chooser->setCurrentIndex(chooser->IndexOfPort(pty.slavePath()));
  QCOMPARE(chooser->toolTip(), QString::fromStdString(pty.slavePath()));
  // The closed box keeps its width although the list holds a much longer path; only the opened
  // list may grow.
  QCOMPARE(chooser->width(), 121);

  chooser->showPopup();
  // Measured while the list is open and in the list's own font. The viewport leaves out frame and
  // scroll bar, so it is the room the text really has.
  const int needed = chooser->view()->fontMetrics().horizontalAdvance(QString::fromStdString(longPath));
  QVERIFY2(chooser->view()->viewport()->width() >= needed,
           qPrintable(QString("%1 < %2").arg(chooser->view()->viewport()->width()).arg(needed)));
  chooser->hidePopup();
}

QTEST_MAIN(TestStartOptions)
#include "tst_app_startoptions.moc"
