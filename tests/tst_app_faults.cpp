// Faults the window must live through without losing what it had: a full disk
// under a running capture, a capture log held by another writer, capture logs of
// arbitrary bytes given to "Draw", and every odd kind of baud-rate text.
#include <asm/termbits.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <QRegularExpression>

#include <chrono>
#include <climits>
#include <cstring>
#include <random>

#include "application.h"
#include "capturehistory.h"
#include "capturelog.h"
#include "chartgrid.h"
#include "fifounblocker.h"
#include "imagecanvas.h"
#include "plotter.h"
#include "portfixture.h"
#include "recordingcanvas.h"
#include "smalldisk.h"
#include "textfile.h"

namespace {

QByteArray Lines(int n) {
  QByteArray t;
  for (int i = 0; i < n; ++i) t += "sample line " + QByteArray::number(i) + "\r\n";
  return t;
}

// The log holds its time line and, after it, exactly `blocks`.
bool LogIs(const QByteArray& log, const QByteArray& blocks) {
  static const QRegularExpression timeLine("^[^\r\n]+\r\n");
  const QRegularExpressionMatch m = timeLine.match(QString::fromLatin1(log));
  return m.hasMatch() && log.mid(m.capturedLength()) == blocks;
}

bool Idle(TForm1& form) {
  return !form.bopen->isHidden() && form.bclose->isHidden() && form.BitBtn1->isEnabled() &&
         !form.ComPort1->Connected();
}

bool CapturingWithPortClosed(TForm1& form) {
  return form.bopen->isHidden() && !form.bclose->isHidden() && !form.BitBtn1->isEnabled() &&
         !form.ComPort1->Connected();
}

// Another program holding the capture log open for writing: a child process
// with a record lock on the whole file until it is let go, or killed by its pid.
class OtherWriterProcess {
public:
  explicit OtherWriterProcess(const QString& path) {
    const QByteArray file = path.toLocal8Bit();
    int ready[2], hold[2];
    if (::pipe(ready) != 0) return;
    if (::pipe(hold) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls from here on: the parent has threads.
      ::close(ready[0]);
      ::close(hold[1]);
      const int fd = ::open(file.constData(), O_WRONLY);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      const char ok = (fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0) ? '1' : '0';
      if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
      char c;
      while (::read(hold[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    char ok = '0';
    if (pid_ > 0 && ::read(ready[0], &ok, 1) == 1) holding_ = ok == '1';
    ::close(ready[0]);
  }
  ~OtherWriterProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      letGo();
    }
    if (hold_ >= 0) ::close(hold_);
  }
  bool holding() const { return holding_; }
  // Closing its pipe lets the child end, which drops its lock.
  bool letGo() {
    if (hold_ >= 0) ::close(hold_);
    hold_ = -1;
    int status = 0;
    const bool ended = pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return ended;
  }

private:
  pid_t pid_ = -1;
  int hold_ = -1;
  bool holding_ = false;
};

// The same held by a second writer inside this program.
class OtherWriterHere {
public:
  explicit OtherWriterHere(const QString& path) {
    file_.AssignFile(path.toStdString());
    try {
      file_.Append();
      holding_ = true;
    } catch (const std::exception&) {
    }
  }
  bool holding() const { return holding_; }
  bool letGo() {
    file_.CloseFile();
    return true;
  }

private:
  TextFile file_;
  bool holding_ = false;
};

QByteArray RandomBytes(qsizetype size, unsigned seed, const std::function<bool(uint8_t)>& allowed) {
  std::mt19937 gen(seed);
  QByteArray s(size, '\0');
  for (char& c : s) {
    uint8_t b;
    do b = uint8_t(gen());
    while (!allowed(b));
    c = char(b);
  }
  return s;
}

bool AnyByte(uint8_t) { return true; }
bool NotCR(uint8_t b) { return b != 13; }
bool OutsideTheScale(uint8_t b) { return b != 13 && (b < 33 || (b > 64 && b < 225)); }

QByteArray Repeated(const QByteArray& piece, int times) { return piece.repeated(times); }

// The chart as the grid action leaves it on a canvas of the window's size.
QImage FreshChart(TForm1& form) {
  const QSize size = form.canvas().image().size();
  ImageCanvas canvas(size.width(), size.height(), clBtnFace, form.font());
  ChartGrid(canvas).Draw();
  return canvas.image();
}

// The first pixel that is neither the fresh chart's nor the trace's red.
std::optional<QPoint> ForeignPixel(const ImageCanvas& canvas, const QImage& fresh) {
  for (int y = 0; y < fresh.height(); ++y)
    for (int x = 0; x < fresh.width(); ++x) {
      const TColor c = canvas.Pixel(x, y);
      if (c != clRed && c != (fresh.pixel(x, y) & 0xFFFFFF)) return QPoint(x, y);
    }
  return std::nullopt;
}

// What a log start or a "Draw" ran into, and whether it had to be let go from
// waiting for a FIFO's other end.
struct Outcome {
  std::vector<std::string> errors;
  bool waited = false;
};

Outcome ClickOn(AppFixture& app, QPushButton* button) {
  const size_t before = app.errorTexts().size();
  FifoUnblocker guard(app.logPath().toStdString(), std::chrono::seconds(3));
  button->click();
  Outcome o;
  o.waited = guard.Stop();
  const std::vector<std::string> all = app.errorTexts();
  o.errors.assign(all.begin() + std::ptrdiff_t(before), all.end());
  return o;
}

// A bound socket, as a server leaves it in the file system; -1 on failure.
int BoundSocket(const QString& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.toLocal8Bit().constData(), sizeof addr.sun_path - 1);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  return fd;
}

QByteArray ReadAll(int fd) {
  QByteArray all;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) all.append(buf, n);
  return all;
}

}  // namespace

class TestFaults : public QObject {
  Q_OBJECT
private slots:
  // The history goes to each window's own home folder.
  void initTestCase() {
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("DATALOGGER_HISTORY_LIMIT");
  }
  void diskFullDuringCapture_data();
  void diskFullDuringCapture();
  void logHeldByAnotherWriter_data();
  void logHeldByAnotherWriter();
  void arbitraryLogIsPlotted_data();
  void arbitraryLogIsPlotted();
  void baudRateTexts_data();
  void baudRateTexts();
  void oddFileInTheLogsPlace_data();
  void oddFileInTheLogsPlace();
  void blockThatDidNotFitIsWrittenOnceLater();
  void lineTooLongForMemoryEndsThePlot();
  void historyFolderThatCannotBeWritten();
};

void TestFaults::diskFullDuringCapture_data() {
  QTest::addColumn<QByteArray>("sent");
  QTest::addColumn<bool>("flushes");
  // Past 200 lines the received data itself starts the flush that fails.
  QTest::newRow("at a flush") << Lines(260) << true;
  QTest::newRow("at Close Port") << Lines(20) << false;
}

void TestFaults::diskFullDuringCapture() {
  QFETCH(QByteArray, sent);
  QFETCH(bool, flushes);
  PortFixture f;
  AppFixture& app = *f.app;
  TForm1& form = f.form();
  QVERIFY(f.openPty());
  // The log's disk fills up.
  form.log().LogFile.CloseFile();
  form.log().LogFile.AssignFile("/dev/full");
  form.log().LogFile.Append();

  QVERIFY(f.send(sent));
  if (flushes) {
    // The failure ends the capture as "Close Port" would.
    QVERIFY(PumpUntil([&] { return Idle(form); }, 30000));
  } else {
    QVERIFY(PumpUntil([&] { return f.memoText().size() == sent.size(); }, 30000));
    form.bclose->click();
  }
  QCOMPARE(app.errorTexts(), std::vector<std::string>{"I/O error 112."});  // once
  QVERIFY(Idle(form));
  // Nothing reached the disk; the box keeps every byte it took, the chunk that
  // could not be written included.
  const QByteArray kept = f.memoText();
  QVERIFY(sent.startsWith(kept));
  if (flushes) QVERIFY(form.Memo1->LineCount() > 200);
  else QCOMPARE(kept, sent);
  QVERIFY(LogIs(app.log(), ""));

  // The window goes on: the next capture writes its log again. What the line
  // still held from the first one is not part of it.
  QCOMPARE(::ioctl(f.pty.slave(), TCFLSH, TCIFLUSH), 0);
  form.bopen->click();
  QVERIFY(form.ComPort1->Connected());
  QVERIFY(f.memoText().isEmpty());
  const QByteArray next = StreamWithoutCR(20000, 5);
  QVERIFY(f.sendAndWait(next));
  form.bclose->click();
  QCOMPARE(app.errorTexts().size(), size_t(1));
  QVERIFY(Idle(form));
  QCOMPARE(JoinBlocks(app.blocks()), next);
  QVERIFY(app.blocks().count("\r\n") >= 3);
}

void TestFaults::logHeldByAnotherWriter_data() {
  QTest::addColumn<bool>("otherProgram");
  QTest::newRow("by another program") << true;
  QTest::newRow("by a second writer in this program") << false;
}

void TestFaults::logHeldByAnotherWriter() {
  QFETCH(bool, otherProgram);
  PortFixture f;
  AppFixture& app = *f.app;
  TForm1& form = f.form();
  {
    QFile log(app.logPath());
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write("an earlier capture\r\n");
  }
  std::optional<OtherWriterProcess> program;
  std::optional<OtherWriterHere> here;
  if (otherProgram) program.emplace(app.logPath());
  else here.emplace(app.logPath());
  QVERIFY(otherProgram ? program->holding() : here->holding());

  QVERIFY(f.choose(f.pty.slavePath()));
  for (int attempt = 0; attempt < 2; ++attempt) {
    form.bopen->click();
    QCOMPARE(app.errorTexts().size(), size_t(attempt + 1));
    QCOMPARE(app.errorTexts().back(), std::string("I/O error 32."));
    // The log start failed: the port was never opened.
    QVERIFY(!form.bopen->isHidden());
    QVERIFY(form.bclose->isHidden());
    QVERIFY(!form.BitBtn1->isEnabled());
    QVERIFY(!form.ComPort1->Connected());
    QVERIFY(f.memoText().isEmpty());
    QCOMPARE(app.log(), QByteArray("an earlier capture\r\n"));
    // Nor was it kept away: the other writer's file is not ours to move.
    QCOMPARE(CaptureHistory::List(form.log().History.folder()).size(), size_t(0));
  }

  QVERIFY(otherProgram ? program->letGo() : here->letGo());
  form.bopen->click();
  QCOMPARE(app.errorTexts().size(), size_t(2));
  QVERIFY(form.ComPort1->Connected());
  QVERIFY(f.sendAndWait("after the other writer let go"));
  form.bclose->click();
  QCOMPARE(app.errorTexts().size(), size_t(2));
  QVERIFY(Idle(form));
  QVERIFY(LogIs(app.log(), "after the other writer let go\r\n"));
}

void TestFaults::arbitraryLogIsPlotted_data() {
  QTest::addColumn<QByteArray>("log");
  QTest::addColumn<int>("yes");  // Yes this many times, then No

  const QByteArray time = "12:00:00\r\n";
  QByteArray inTurn;
  for (int b = 0; b < 256; ++b) inTurn += char(b);
  QTest::newRow("every byte value, at random") << time + RandomBytes(1 << 19, 1, AnyByte) << 20;
  QTest::newRow("every byte value, in turn") << time + Repeated(inTurn, 4000) << 50;
  QTest::newRow("every byte value as the time line") << Repeated(inTurn, 100) << 5;
  QTest::newRow("a line of 8 MB") << time + RandomBytes(8 << 20, 2, NotCR) + "\r\n" << 30;
  QTest::newRow("a line of 2 MB, Yes throughout") << time + RandomBytes(2 << 20, 3, NotCR) + "\r\n" << INT_MAX;
  QTest::newRow("no line break at all") << RandomBytes(4 << 20, 4, NotCR) << 5;
  QTest::newRow("only CR LF") << Repeated("\r\n", 100000) << 5;
  QTest::newRow("only CR") << Repeated("\r", 100000) << 5;
  QTest::newRow("only LF") << Repeated("\n", 100000) << 5;
  QTest::newRow("only LF CR") << Repeated("\n\r", 100000) << 5;
  QTest::newRow("only sync codes") << time + Repeated("2", 1 << 20) << 40;
  QTest::newRow("only bytes outside the scale") << time + RandomBytes(1 << 20, 5, OutsideTheScale) << 5;
  // Sync codes among bytes the scale passes over, to the end of the line.
  QTest::newRow("sync codes among bytes outside the scale")
      << time + RandomBytes(1 << 20, 6, [](uint8_t b) { return b == 50 || OutsideTheScale(b); }) << 40;
  QTest::newRow("short lines of sync codes, samples and breaks")
      << time + RandomBytes(1 << 20, 7, [](uint8_t b) { return b == 50 || b == 40 || b == 13 || b == 10 || b == 100; })
      << 40;
}

void TestFaults::arbitraryLogIsPlotted() {
  QFETCH(QByteArray, log);
  QFETCH(int, yes);
  AppFixture app;
  {
    QFile f(app.logPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(log), log.size());
  }
  if (yes == INT_MAX) app.dialogs.answers.assign(1 << 20, true);
  else app.dialogs.answers.assign(size_t(yes), true);
  const size_t offered = app.dialogs.answers.size();

  app.form->BitBtn1->click();
  QVERIFY(app.errorTexts().empty());
  const size_t questions = app.dialogs.shown.size();
  QVERIFY(questions <= offered + 1);
  if (yes == INT_MAX) QVERIFY2(questions < offered, "the plot ends with the log");
  // Stopped by No: the position is still inside the line being drawn.
  const LogPlotter& plotter = app.form->plotter();
  if (questions == offered + 1) {
    QVERIFY(plotter.LinePos >= 1);
    QVERIFY(size_t(plotter.LinePos) <= plotter.LineBuf.size());
  }
  const std::optional<QPoint> foreign = ForeignPixel(app.form->canvas(), FreshChart(*app.form));
  QVERIFY2(!foreign, foreign ? qPrintable(QString("(%1,%2)").arg(foreign->x()).arg(foreign->y())) : "");
}

void TestFaults::baudRateTexts_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("rate");        // the rate the line is set to; 0: it is not opened
  QTest::addColumn<QString>("failure");  // the message shown, when it fails

  auto notValid = [](const QString& t) { return "'" + t + "' is not a valid integer value."; };
  const QString refused = "SetCommState function failed (win error code: 87)";
  auto opens = [](const char* name, const QString& text, int rate) {
    QTest::newRow(name) << text << rate << QString();
  };
  auto fails = [](const char* name, const QString& text, const QString& message) {
    QTest::newRow(name) << text << 0 << message;
  };
  fails("empty", "", notValid(""));
  fails("a blank", " ", notValid(" "));
  fails("letters", "abc", notValid("abc"));
  fails("an exponent", "1e5", notValid("1e5"));
  opens("hexadecimal after 0x", "0x1C200", 115200);
  opens("hexadecimal after $", "$1B207", 111111);
  opens("hexadecimal after x", "x2580", 9600);
  fails("minus one: the line refuses it", "-1", refused);
  fails("zero: the line refuses it", "0", refused);
  fails("hexadecimal of 32 bits set: -1", "$FFFFFFFF", refused);
  fails("hexadecimal beyond 32 bits", "$100000000", notValid("$100000000"));
  fails("one beyond the largest 32-bit value", "2147483648", notValid("2147483648"));
  fails("a trailing blank", "111111 ", notValid("111111 "));
  opens("leading blanks", "  111111", 111111);
  opens("a plus sign", "+9600", 9600);
  fails("a sign and a blank", "+ 9600", notValid("+ 9600"));
  fails("full-width digits", QString::fromUtf8("９６００"), notValid(QString::fromUtf8("９６００")));
  fails("a Latin-1 letter", QString::fromUtf8("9600é"), notValid(QString::fromUtf8("9600é")));
  fails("300 digits", QString(300, '9'), notValid(QString(300, '9')));
  opens("300 characters, leading zeros", QString(294, '0') + "111111", 111111);
}

void TestFaults::baudRateTexts() {
  QFETCH(QString, text);
  QFETCH(int, rate);
  QFETCH(QString, failure);
  PortFixture f;
  AppFixture& app = *f.app;
  TForm1& form = f.form();
  form.ComboBox2->setEditText(text);
  QCOMPARE(form.ComboBox2->currentText(), text);
  QCOMPARE(f.openPty(), rate != 0);

  if (rate != 0) {
    QVERIFY(app.errorTexts().empty());
    termios2 line{};
    QCOMPARE(::ioctl(f.pty.slave(), TCGETS2, &line), 0);
    QCOMPARE(int(line.c_ospeed), rate);
    QCOMPARE(int(line.c_ispeed), rate);
  } else {
    QCOMPARE(app.errorTexts().size(), size_t(1));
    QCOMPARE(QString::fromStdString(app.errorTexts()[0]), failure);  // the error box's texts are UTF-8
    QVERIFY(CapturingWithPortClosed(form));
    QVERIFY(f.memoText().isEmpty());
    QVERIFY(LogIs(app.log(), ""));
  }
  // "Close Port" ends the capture cleanly either way.
  form.bclose->click();
  QCOMPARE(app.errorTexts().size(), size_t(rate != 0 ? 0 : 1));
  QVERIFY(Idle(form));
  QVERIFY(LogIs(app.log(), "\r\n"));
}

// A FIFO or a socket where the log should be would hold the window for as long
// as nobody is at the other end; both are refused at once. A device may stand
// in for the log, but "Draw" reads only a regular file, as a device may never end.
void TestFaults::oddFileInTheLogsPlace_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("refusedStart");  // empty: the log start goes through
  QTest::addColumn<QString>("refusedDraw");
  QTest::newRow("a FIFO") << "fifo" << "File is a FIFO, not a regular file." << "File is a FIFO, not a regular file.";
  QTest::newRow("a socket") << "socket" << "File is a socket, not a regular file."
                            << "File is a socket, not a regular file.";
  QTest::newRow("a character device") << "device" << "" << "File is a character device, not a regular file.";
}

void TestFaults::oddFileInTheLogsPlace() {
  QFETCH(QString, kind);
  QFETCH(QString, refusedStart);
  QFETCH(QString, refusedDraw);
  AppFixture app;
  const QByteArray path = app.logPath().toLocal8Bit();
  int socket = -1;
  if (kind == "fifo") QCOMPARE(::mkfifo(path.constData(), 0600), 0);
  if (kind == "socket") QVERIFY((socket = BoundSocket(app.logPath())) >= 0);
  if (kind == "device") QVERIFY(QFile::link("/dev/null", app.logPath()));

  app.form->ComboBox1->setCurrentIndex(-1);
  const Outcome start = ClickOn(app, app.form->bopen);
  QVERIFY2(!start.waited, "Open Port waited for the other end");
  if (refusedStart.isEmpty()) {
    QCOMPARE(start.errors.size(), size_t(1));  // only the missing port
    QVERIFY(app.capturing());
    app.form->bclose->click();
    QCOMPARE(app.errorTexts().size(), size_t(1));
  } else {
    QCOMPARE(start.errors, std::vector<std::string>{refusedStart.toStdString()});
    QVERIFY(!app.form->bopen->isHidden());
    QVERIFY(app.form->bclose->isHidden());
    app.form->BitBtn1->setEnabled(true);
  }

  const Outcome draw = ClickOn(app, app.form->BitBtn1);
  QVERIFY2(!draw.waited, "Draw waited for the other end");
  QCOMPARE(draw.errors, std::vector<std::string>{refusedDraw.toStdString()});
  if (socket >= 0) ::close(socket);
}

// A flush that ran out of room mid-block left the log as it was; once there is
// room again, the next change writes the box's text once, whole.
void TestFaults::blockThatDidNotFitIsWrittenOnceLater() {
  AppFixture app;
  SmallDisk disk(app.home.path(), "64k");
  if (!disk.mounted()) QSKIP(qPrintable(disk.why()));
  app.startLogWithoutPort();
  const QByteArray timeLine = app.log();
  QVERIFY(disk.Fill());
  const QByteArray text = Lines(400);  // more than the page of room the time line left
  app.form->Memo1->AppendText(std::string_view(text.constData(), size_t(text.size())));
  QCOMPARE(app.errorTexts().back(), std::string("I/O error 112."));
  QCOMPARE(app.log(), timeLine);
  QCOMPARE(QByteArray::fromStdString(app.form->Memo1->Text()), text);

  QVERIFY(disk.Free(4));
  app.form->Memo1->AppendText("+");
  QVERIFY(app.form->Memo1->Text().empty());
  app.form->bclose->click();
  QCOMPARE(app.log(), timeLine + text + "+\r\n\r\n");
}

// "Draw" on a log whose line is longer than the memory the program may have: the
// plot ends with a message that says which line, in a process of its own under a
// memory limit (the line is a hole in a sparse file, so it costs no disk).
void TestFaults::lineTooLongForMemoryEndsThePlot() {
  QTemporaryDir dir;
  const QByteArray path = (dir.path() + "/psocdata.txt").toLocal8Bit();
  {
    QFile log(QString::fromLocal8Bit(path));
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write("12:00:00\r\n");
    QVERIFY(log.resize(qint64(4) << 30));
  }
  int result[2];
  QVERIFY(::pipe(result) == 0);
  const pid_t child = ::fork();
  QVERIFY(child >= 0);
  if (child == 0) {
    ::close(result[0]);
    auto tell = [&](const std::string& what) {
      if (::write(result[1], what.data(), what.size()) < 0) ::_exit(2);
      ::_exit(0);
    };
    // What the process has mapped already, and 256 MiB more.
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
    const rlimit lim{limit, limit};
    if (pages == 0 || ::setrlimit(RLIMIT_AS, &lim) != 0) tell("<no memory limit>");
    FakeDialogs dialogs;
    TApplication application(dialogs, "datalogger");
    RecordingCanvas canvas;
    LogPlotter plotter(canvas, dialogs);
    application.Dispatch([&] { plotter.Button2Click(path.toStdString()); });
    tell(dialogs.errors().empty() ? "<no error>" : dialogs.errors()[0].text);
  }
  ::close(result[1]);
  const QByteArray told = ReadAll(result[0]);
  ::close(result[0]);
  int status = 0;
  QCOMPARE(::waitpid(child, &status, 0), child);
  QCOMPARE(told, QByteArray("Not enough memory to read line 2."));
}

// A history folder that cannot be written: one error box, after the capture has
// started, and the capture runs on.
void TestFaults::historyFolderThatCannotBeWritten() {
  QTemporaryDir data;
  QFile plain(data.path() + "/plain");
  QVERIFY(plain.open(QIODevice::WriteOnly));
  plain.close();
  qputenv("XDG_DATA_HOME", (data.path() + "/plain").toLocal8Bit());
  PortFixture f;
  qunsetenv("XDG_DATA_HOME");
  AppFixture& app = *f.app;
  TForm1& form = f.form();
  QVERIFY(f.openPty());
  QVERIFY(f.sendAndWait("the first capture"));
  form.bclose->click();

  form.bopen->click();
  QVERIFY(form.ComPort1->Connected());
  QVERIFY(app.errorTexts().empty());
  QVERIFY(PumpUntil([&] { return !app.errorTexts().empty(); }, 5000));
  QCOMPARE(app.errorTexts(), std::vector<std::string>{"Previous capture not kept in " + data.path().toStdString() +
                                                      "/plain/datalogger/captures: Invalid filename."});
  const QByteArray second = StreamWithoutCR(30000, 9);
  QVERIFY(f.sendAndWait(second));
  form.bclose->click();
  QVERIFY(Idle(form));
  QCOMPARE(JoinBlocks(app.blocks()), second);
  QCOMPARE(app.errorTexts().size(), size_t(1));
}

QTEST_MAIN(TestFaults)
#include "tst_app_faults.moc"
