// The whole road with the simulated device program: its bytes through the serial
// port into the incoming-data box and the capture log, and back onto the chart by
// "Draw". What the device recorded as sent is the measure of everything.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "referenceplot.h"
#include "chartgrid.h"
#include "codescale.h"
#include "imagecanvas.h"
#include "memotext.h"
#include "portfixture.h"

namespace {

QString DeviceProgram() { return QCoreApplication::applicationDirPath() + "/../datalogger-device"; }

// The device program on a pseudo-terminal of its own, sending `bytes` bytes and
// recording them; path() is the line it announces first. A device still running
// at the end is killed by its pid.
class DeviceProcess {
public:
  DeviceProcess(qint64 bytes, const QStringList& arguments) : bytes_(bytes) {
    process_.start(DeviceProgram(),
                   QStringList{"--bytes", QString::number(bytes), "--out", recordPath()} + arguments);
    if (!process_.waitForStarted(20000)) return;
    while (!process_.canReadLine() && process_.waitForReadyRead(20000)) {
    }
    path_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
  }
  ~DeviceProcess() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(10000);
    }
  }
  qint64 bytes() const { return bytes_; }
  const QString& path() const { return path_; }
  bool finishedCleanly(int timeoutMs) {
    return process_.waitForFinished(timeoutMs) && process_.exitStatus() == QProcess::NormalExit &&
           process_.exitCode() == 0;
  }
  QByteArray errorOutput() { return process_.readAllStandardError(); }
  // What it sent, complete once it has finished.
  QByteArray sent() const {
    QFile f(recordPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

private:
  QString recordPath() const { return dir_.filePath("sent.bin"); }

  qint64 bytes_;
  QTemporaryDir dir_;
  QProcess process_;
  QString path_;
};

// The size of every chunk the window reads, taken by wrapping its received-bytes
// handler; the window itself runs unchanged.
class ChunkLog {
public:
  explicit ChunkLog(TComPort* port) : counts_(std::make_shared<std::vector<int>>()) {
    auto handler = port->OnRxChar;
    auto counts = counts_;
    port->OnRxChar = [handler, counts](QObject* sender, int32_t count) {
      counts->push_back(count);
      handler(sender, count);
    };
  }
  const std::vector<int>& counts() const { return *counts_; }
  qint64 total() const {
    qint64 sum = 0;
    for (int c : *counts_) sum += c;
    return sum;
  }

private:
  std::shared_ptr<std::vector<int>> counts_;
};

// A box model laid out as the window's box is.
MemoText BoxModelLike(const TMemo& memo) {
  MemoText model;
  const MemoText& box = memo.model();
  model.SetLayout(box.WrapWidth(), [&box](unsigned char b) { return box.Advance(b); });
  return model;
}

int LineCountInBox(const TMemo& memo, const QByteArray& text) {
  MemoText model = BoxModelLike(memo);
  model.Assign(std::string_view(text.constData(), size_t(text.size())));
  return model.LineCount();
}

// The blocks the box must have written for these chunks of the stream: each chunk
// appended, a block wherever the box then counted more than 200 lines; the text
// left in the box is the last block.
std::vector<QByteArray> ExpectedBlocks(const TMemo& memo, const QByteArray& sent, const std::vector<int>& chunks) {
  MemoText model = BoxModelLike(memo);
  std::vector<QByteArray> blocks;
  qsizetype at = 0;
  for (int count : chunks) {
    model.Append(std::string_view(sent.constData() + at, size_t(count)));
    at += count;
    if (model.LineCount() > 200) {
      blocks.push_back(QByteArray::fromStdString(model.Text()));
      model.Clear();
    }
  }
  blocks.push_back(QByteArray::fromStdString(model.Text()));
  return blocks;
}

// What "Draw" must leave on the chart: the reference reading of the plot rules
// (the same one the plot fuzzer holds the plotter to), worked out from the log's
// bytes: the strokes of the last page since its fresh chart, and the questions.
struct ExpectedPlot {
  ExpectedPlot(const QByteArray& log, std::deque<bool> answers) {
    const std::string file = log.toStdString();
    auto answer = [&answers](int) {
      if (answers.empty()) return false;
      const bool yes = answers.front();
      answers.pop_front();
      return yes;
    };
    for (const TraceEvent& e : reference::Plot(file, answer).Run()) {
      if (e.kind == TraceEvent::Kind::Grid) {
        lastPage.clear();
        ++charts;
      } else if (e.kind == TraceEvent::Kind::Question) {
        ++questions;
      } else {
        lastPage.push_back(e);
      }
    }
    const std::vector<std::string> lines = reference::LogLines(file);
    if (lines.size() > 1) firstDataLine = QByteArray::fromStdString(lines[1]);
  }

  std::vector<TraceEvent> lastPage;  // moves and lines
  int questions = 0;
  int charts = 0;
  QByteArray firstDataLine;
};

// The window reads its port list when it is built, so the devices come first.
void StartWindowWith(std::optional<AppFixture>& app, const std::vector<DeviceProcess*>& devices) {
  QByteArray ports;
  for (DeviceProcess* d : devices) ports += (ports.isEmpty() ? "" : ":") + d->path().toLocal8Bit();
  qputenv("DATALOGGER_EXTRA_PORTS", ports);
  app.emplace();
  qunsetenv("DATALOGGER_EXTRA_PORTS");
}

QImage FreshChart(const TForm1& form, const QSize& size) {
  ImageCanvas canvas(size.width(), size.height(), clBtnFace, form.font());
  ChartGrid(canvas).Draw();
  return canvas.image();
}

QImage Rendered(const TForm1& form, const QSize& size, const std::vector<TraceEvent>& strokes) {
  ImageCanvas canvas(size.width(), size.height(), clBtnFace, form.font());
  ChartGrid(canvas).Draw();
  canvas.SetPenWidth(1);
  canvas.SetPenColor(clRed);
  for (const TraceEvent& s : strokes) {
    if (s.kind == TraceEvent::Kind::Move)
      canvas.MoveTo(s.x, s.y);
    else
      canvas.LineTo(s.x, s.y);
  }
  return canvas.image();
}

// The first pixels that differ, for the failure message; empty when none do.
QString Differences(const QImage& actual, const QImage& expected) {
  QStringList found;
  int count = 0;
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x)
      if ((actual.pixel(x, y) & 0xFFFFFF) != (expected.pixel(x, y) & 0xFFFFFF)) {
        if (++count <= 8)
          found << QString("(%1,%2) is %3, expected %4")
                       .arg(x)
                       .arg(y)
                       .arg(actual.pixel(x, y) & 0xFFFFFF, 6, 16, QChar('0'))
                       .arg(expected.pixel(x, y) & 0xFFFFFF, 6, 16, QChar('0'));
      }
  if (count == 0) return {};
  return QString("%1 pixels differ: ").arg(count) + found.join("; ");
}

}  // namespace

class TestEndToEnd : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void captureAndDraw_data();
  void captureAndDraw();
  void nextCaptureReplacesTheLast();

private:
  struct Capture {
    QByteArray sent;
    std::vector<int> chunks;
  };
  // "Open Port" on the device's line, until the window has taken every byte the
  // device sends, then "Close Port"; the device must have ended cleanly.
  static void RunCapture(AppFixture& app, DeviceProcess& device, Capture& capture);
  static void VerifyLog(AppFixture& app, const Capture& capture);
  static void VerifyDrawing(AppFixture& app, const QList<bool>& answers, bool firstPageStays,
                            int firstSweepPoints = -1);
  static void VerifyFirstSweepDrawn(const ImageCanvas& canvas, const QByteArray& line, int points);
};

void TestEndToEnd::initTestCase() {
  QVERIFY2(QFile::exists(DeviceProgram()), "build the target datalogger-device first");
}

void TestEndToEnd::RunCapture(AppFixture& app, DeviceProcess& device, Capture& capture) {
  TForm1& form = *app.form;
  const int index = form.ComboBox1->findText(device.path());
  QVERIFY2(index >= 0, qPrintable(device.path()));
  form.ComboBox1->setCurrentIndex(index);
  QCOMPARE(form.ComboBox2->currentText(), QString("111111"));

  ChunkLog chunks(form.ComPort1);
  form.bopen->click();
  QVERIFY(form.ComPort1->Connected());
  QVERIFY(!form.BitBtn1->isEnabled());
  const bool tookAll = PumpUntil([&] { return chunks.total() >= device.bytes(); }, 120000);
  form.bclose->click();
  QVERIFY2(tookAll, qPrintable(QString("the window took %1 of %2 bytes").arg(chunks.total()).arg(device.bytes())));
  QVERIFY2(device.finishedCleanly(60000), device.errorOutput().constData());
  QVERIFY(app.errorTexts().empty());
  QVERIFY(!form.ComPort1->Connected());
  QVERIFY(form.BitBtn1->isEnabled());

  capture.sent = device.sent();
  capture.chunks = chunks.counts();
  QCOMPARE(qint64(capture.sent.size()), device.bytes());
  QCOMPARE(chunks.total(), device.bytes());  // every read took exactly the bytes it was told of
}

void TestEndToEnd::VerifyLog(AppFixture& app, const Capture& capture) {
  const TMemo& memo = *app.form->Memo1;
  // The box drops zero bytes (line noise) and nothing else.
  QByteArray shown = capture.sent;
  shown.replace(QByteArray(1, '\0'), QByteArray());

  const QByteArray log = app.log();
  const qsizetype timeLineEnd = log.indexOf("\r\n");
  QVERIFY(timeLineEnd > 0);
  QVERIFY(!log.left(timeLineEnd).contains('\n'));
  const QByteArray blocks = log.mid(timeLineEnd + 2);

  // A block at the first chunk that took the box past 200 lines, and the rest of
  // the box at "Close Port".
  const std::vector<QByteArray> expected = ExpectedBlocks(memo, capture.sent, capture.chunks);
  QByteArray joined, expectedLog;
  for (const QByteArray& b : expected) {
    joined += b;
    expectedLog += b + "\r\n";
  }
  QCOMPARE(joined.size(), shown.size());
  QVERIFY(joined == shown);
  QCOMPARE(blocks.size(), expectedLog.size());
  QVERIFY(blocks == expectedLog);
  QVERIFY2(expected.size() >= 3, "the capture should fill the box more than twice");
  for (size_t i = 0; i + 1 < expected.size(); ++i) QVERIFY(LineCountInBox(memo, expected[i]) > 200);
  QVERIFY(LineCountInBox(memo, expected.back()) <= 200);
  QCOMPARE(QByteArray::fromStdString(memo.Text()), expected.back());  // the box keeps its text
}

void TestEndToEnd::VerifyDrawing(AppFixture& app, const QList<bool>& answers, bool firstPageStays,
                                 int firstSweepPoints) {
  TForm1& form = *app.form;
  app.dialogs.shown.clear();
  app.dialogs.answers.assign(answers.begin(), answers.end());
  form.BitBtn1->click();
  QVERIFY(app.errorTexts().empty());

  const ExpectedPlot plot(app.log(), std::deque<bool>(answers.begin(), answers.end()));
  QCOMPARE(int(app.dialogs.shown.size()), plot.questions);
  for (const auto& shown : app.dialogs.shown)
    QCOMPARE(shown.text, std::string("Do you want to see rest of the data??"));
  QCOMPARE(plot.charts == 1, firstPageStays);

  const ImageCanvas& canvas = form.canvas();
  const QSize size = canvas.image().size();
  const QImage fresh = FreshChart(form, size);
  // Away from the trace the chart is as fresh.
  int red = 0;
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) {
      if (canvas.Pixel(x, y) == clRed)
        ++red;
      else if (canvas.Pixel(x, y) != (fresh.pixel(x, y) & 0xFFFFFF))
        QFAIL(qPrintable(QString("(%1,%2) is neither the chart nor the trace").arg(x).arg(y)));
    }
  QVERIFY(red >= 100);
  const QString differences = Differences(canvas.image(), Rendered(form, size, plot.lastPage));
  QVERIFY2(differences.isEmpty(), qPrintable(differences));
  if (firstPageStays) VerifyFirstSweepDrawn(canvas, plot.firstDataLine, firstSweepPoints);
}

// The first sweep after the start point, straight from the bytes of a noiseless
// line: the start point at x 20, the samples that follow at x 30, 31, ...; each
// point but the sweep's last is coloured by the line that leaves it. `points`,
// unless negative, is how many samples that makes.
void TestEndToEnd::VerifyFirstSweepDrawn(const ImageCanvas& canvas, const QByteArray& line, int points) {
  const qsizetype first = line.indexOf(char(kSyncCode));
  const qsizetype second = line.indexOf(char(kSyncCode), first + 1);
  QVERIFY(first >= 0 && second > first);
  const qsizetype start = second + 2;
  QVERIFY(start < line.size());
  QVERIFY(start + 1 < line.size());
  // A sync code right after the start point starts the next sweep at once.
  if (uint8_t(line[start + 1]) != kSyncCode) QCOMPARE(canvas.Pixel(20, *ScaleY(uint8_t(line[start]))), clRed);
  int checked = 0;
  for (qsizetype i = start + 1; i + 1 < line.size() && uint8_t(line[i + 1]) != kSyncCode; ++i) {
    const int x = 30 + int(i - start - 1);
    const int y = *ScaleY(uint8_t(line[i]));
    QVERIFY2(canvas.Pixel(x, y) == clRed, qPrintable(QString("sample at (%1,%2)").arg(x).arg(y)));
    ++checked;
  }
  if (points >= 0) QCOMPARE(checked, points);
}

void TestEndToEnd::captureAndDraw_data() {
  QTest::addColumn<QStringList>("device");
  QTest::addColumn<int>("bytes");
  QTest::addColumn<QList<bool>>("answers");
  QTest::addColumn<bool>("firstPageStays");
  QTest::addColumn<int>("firstSweepPoints");

  const QStringList burst{"--burst", "--seed", "7"};
  QTest::newRow("square, 300 samples, No")
      << (QStringList{"--wave", "square", "--samples", "300"} + burst) << 20000 << QList<bool>{} << true << 297;
  // The sawtooth passes 3.87 V: some samples are the sync code and cut sweeps short.
  QTest::newRow("sawtooth, 300 samples, No")
      << (QStringList{"--wave", "sawtooth", "--samples", "300"} + burst) << 20000 << QList<bool>{} << true << -1;
  QTest::newRow("triangle, 37 samples, Yes twice")
      << (QStringList{"--wave", "triangle", "--samples", "37"} + burst) << 15000 << QList<bool>{true, true}
      << false << -1;
  // Noise brings bytes outside the scale, zero bytes (dropped by the box), and
  // CRs and LFs, which the plotter reads as line breaks and as bytes.
  QTest::newRow("sine with noise, Yes always")
      << (QStringList{"--wave", "sine", "--samples", "60", "--noise", "0.2"} + burst) << 30000
      << QList<bool>(500, true) << false << -1;
  // Paced at 11111 bytes a second the chunks are small, and a block ends close
  // to where the box passed 200 lines.
  QTest::newRow("sine at the line rate")
      << QStringList{"--wave", "sine", "--samples", "300", "--wait-open"} << 11111 << QList<bool>{} << true << -1;
}

void TestEndToEnd::captureAndDraw() {
  QFETCH(QStringList, device);
  QFETCH(int, bytes);
  QFETCH(QList<bool>, answers);
  QFETCH(bool, firstPageStays);
  QFETCH(int, firstSweepPoints);

  DeviceProcess dev(bytes, device);
  QVERIFY2(dev.path().startsWith("/dev/"), dev.errorOutput().constData());
  std::optional<AppFixture> app;
  StartWindowWith(app, {&dev});

  Capture capture;
  RunCapture(*app, dev, capture);
  if (QTest::currentTestFailed()) return;
  VerifyLog(*app, capture);
  if (QTest::currentTestFailed()) return;
  VerifyDrawing(*app, answers, firstPageStays, firstSweepPoints);
}

// Every "Open Port" starts the log afresh: after a second capture from another
// device the log and the chart hold only the second one's bytes.
void TestEndToEnd::nextCaptureReplacesTheLast() {
  DeviceProcess first(9000, {"--burst", "--wave", "square", "--samples", "50"});
  DeviceProcess second(12000, {"--burst", "--wave", "sawtooth", "--samples", "300"});
  QVERIFY(first.path().startsWith("/dev/") && second.path().startsWith("/dev/"));
  std::optional<AppFixture> app;
  StartWindowWith(app, {&first, &second});

  Capture capture;
  RunCapture(*app, first, capture);
  if (QTest::currentTestFailed()) return;
  VerifyDrawing(*app, {true}, false);
  if (QTest::currentTestFailed()) return;
  RunCapture(*app, second, capture);
  if (QTest::currentTestFailed()) return;
  VerifyLog(*app, capture);
  if (QTest::currentTestFailed()) return;
  VerifyDrawing(*app, {}, true);
}

QTEST_MAIN(TestEndToEnd)
#include "tst_app_e2e.moc"
