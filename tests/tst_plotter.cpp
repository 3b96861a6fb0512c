// The plot action against a recording canvas: which moves and lines each kind
// of data line gives, the pages and the question, the line ends of the log, and
// the failures. A few checks on a real image make sure the trace lands on the
// right pixels of the grid.
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <functional>

#include "chartgrid.h"
#include "codescale.h"
#include "exceptions.h"
#include "imagecanvas.h"
#include "plotter.h"
#include "recordingcanvas.h"
#include "testsupport.h"

namespace {

QByteArray Bytes(std::initializer_list<int> values) {
  QByteArray b;
  for (int v : values) b.append(static_cast<char>(v));
  return b;
}

// A capture log: the time line, then each data line followed by `lineBreak`.
QByteArray Log(const QList<QByteArray>& dataLines, const QByteArray& lineBreak = "\r\n",
               const QByteArray& timeLine = "12:34:56") {
  QByteArray log = timeLine + lineBreak;
  for (const QByteArray& line : dataLines) log += line + lineBreak;
  return log;
}

int OpenFileCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

QFont ChartFont() {
  QFont font("Liberation Sans");
  font.setPixelSize(11);
  return font;
}

// A plotter on a recording canvas. The grid action only leaves a mark (and the
// red pen the real one leaves), so the calls recorded are the plotter's own.
struct RecordingRig {
  QTemporaryDir dir;
  RecordingCanvas canvas;
  FakeDialogs dialogs;
  LogPlotter plotter{canvas, dialogs};

  RecordingRig() {
    plotter.ClickInitCiz = [this] {
      canvas.Mark(TraceEvent::Kind::Grid);
      canvas.SetPenColor(clRed);
    };
    plotter.ShowCanvas = [this] { canvas.Mark(TraceEvent::Kind::Show); };
    dialogs.onQuestion = [this] { canvas.Mark(TraceEvent::Kind::Question); };
  }
  // What was drawn, one line of text per event.
  QStringList calls() const {
    QStringList texts;
    for (const std::string& t : canvas.Texts()) texts << QString::fromStdString(t);
    return texts;
  }
  QString write(const QByteArray& content) {
    const QString path = dir.filePath("psocdata.txt");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) qFatal("cannot write the log");
    return path;
  }
  void plot(const QByteArray& content) { plotter.Button2Click(write(content).toStdString()); }
};

// The six slots of a page, each sweep holding one sample: the sample after the
// k-th sync code is the code 40 + k.
const QByteArray kSixSweeps = Bytes({50, 50, 33, 40, 50, 41, 50, 42, 50, 43, 50, 44, 50, 45});
const QStringList kSixSweepsDrawn = {
    "grid",
    "move 20,130",
    "move 320,125", "line 320,125",
    "move 620,120", "line 620,120",
    "move 20,465",  "line 30,465",
    "move 320,460", "line 320,460",
    "move 620,455", "line 620,455",
};

}  // namespace

class TestPlotter : public QObject {
  Q_OBJECT
private slots:
  void drawsLog_data();
  void drawsLog();
  void sixthSyncAsks_data();
  void sixthSyncAsks();
  void sixthSyncAsLastByteAsksNothing();
  void pagesCountFromTheLastYes();
  void takesNoBytePastTheLineEnd_data();
  void takesNoBytePastTheLineEnd();
  void tracePenIsSetByThePlot();
  void plainScaleDrawsAsTheTextScale_data();
  void plainScaleDrawsAsTheTextScale();
  void missingLogFailsAfterTheGrid();
  void failedReadClosesTheLog();
  void traceLandsOnTheGrid();
  void yesWipesThePreviousPage();
};

void TestPlotter::drawsLog_data() {
  QTest::addColumn<QByteArray>("log");
  QTest::addColumn<QStringList>("drawn");

  QTest::newRow("worked example")
      << Log({Bytes({40, 50, 41, 42, 50, 43, 44, 45, 46, 50, 47, 48})})
      << QStringList{"grid", "move 20,110", "line 30,105", "line 31,100",
                     "move 320,95", "line 320,95", "line 321,90", "show"};
  QTest::newRow("adjacent sync codes at the line start")
      << Log({Bytes({50, 50, 60, 61, 62})}) << QStringList{"grid", "move 20,25", "line 30,20", "show"};
  QTest::newRow("sync code followed by another")
      << Log({Bytes({50, 50, 33, 40, 41, 50, 50, 42})})
      << QStringList{"grid", "move 20,130", "line 30,125", "move 320,80", "line 320,80", "line 321,120", "show"};
  QTest::newRow("sync code after a byte outside the scale is a sample")
      << Log({Bytes({50, 50, 33, 40, 100, 50, 41})})
      << QStringList{"grid", "move 20,130", "line 30,80", "line 31,125", "show"};
  QTest::newRow("sync code as last byte, then the next line")
      << Log({Bytes({50, 50, 33, 40, 41, 50}), Bytes({50, 50, 33, 42})})
      << QStringList{"grid", "move 20,130", "line 30,125", "grid", "move 20,120", "show"};
  QTest::newRow("sync code followed only by bytes outside the scale")
      << Log({Bytes({50, 50, 33, 40, 41, 50, 100, 0}), Bytes({50, 50, 33, 42})})
      << QStringList{"grid", "move 20,130", "line 30,125", "grid", "move 20,120", "show"};
  QTest::newRow("line ends inside a run outside the scale")
      << Log({Bytes({50, 50, 33, 40, 41, 100, 200})})
      << QStringList{"grid", "move 20,130", "line 30,125", "show"};
  QTest::newRow("third sync code opens slot 4")
      << Log({Bytes({50, 50, 33, 40, 50, 41, 50, 42, 50, 50, 44})})
      << QStringList{"grid", "move 20,130", "move 320,125", "line 320,125", "move 620,120", "line 620,120",
                     "move 20,430", "line 30,430", "line 31,460", "show"};

  const QList<QByteArray> twoLines = {Bytes({50, 50, 33, 40, 41}), Bytes({50, 50, 33, 42, 43})};
  const QStringList twoLinesDrawn = {"grid", "move 20,130", "line 30,125", "grid", "move 20,120", "line 30,115",
                                     "show"};
  QTest::newRow("two short lines") << Log(twoLines) << twoLinesDrawn;
  QTest::newRow("CR line ends") << Log(twoLines, "\r") << twoLinesDrawn;
  QTest::newRow("last line without line end") << Log(twoLines).chopped(2) << twoLinesDrawn;
  QTest::newRow("LF inside a line")
      << Log({Bytes({50, 50, 33, 40, 10, 41})}, "\r") << QStringList{"grid", "move 20,130", "line 30,125", "show"};
  QTest::newRow("byte 26 is passed over")
      << Log({Bytes({50, 50, 33, 40, 26, 41}), Bytes({50, 50, 33, 42})})
      << QStringList{"grid", "move 20,130", "line 30,125", "grid", "move 20,120", "show"};

  QByteArray longSweep = Bytes({50, 50, 33, 40, 50, 41, 50, 42});
  QStringList longSweepDrawn = {"grid", "move 20,130", "move 320,125", "line 320,125", "move 620,120", "line 620,120"};
  for (int column = 1; column <= 350; ++column) {
    longSweep.append(char(45));
    longSweepDrawn << QString("line %1,105").arg(620 + column);
  }
  longSweepDrawn << "show";
  QTest::newRow("sweep of 350 samples runs past the chart") << Log({longSweep}) << longSweepDrawn;

  // Lines whose start point cannot be reached draw nothing, and the line after
  // them still gets a page of its own.
  QTest::newRow("lines that never reach their start point")
      << Log({Bytes({40, 41}), Bytes({40, 50, 41, 42}), Bytes({50, 50, 33}), Bytes({50, 50, 33, 100, 0}),
              Bytes({50, 50, 33, 42})})
      << QStringList{"grid", "grid", "grid", "grid", "grid", "move 20,120", "show"};

  QTest::newRow("empty log") << QByteArray() << QStringList{"grid", "show"};
  QTest::newRow("only the time line") << Log({}) << QStringList{"grid", "show"};
  QTest::newRow("time line without line end") << QByteArray("12:34:56") << QStringList{"grid", "show"};
  QTest::newRow("time line is not examined")
      << Log({}, "\r\n", Bytes({50, 50, 33, 40, 41})) << QStringList{"grid", "show"};
  QTest::newRow("empty second line") << Log({"", Bytes({50, 50, 33, 40, 41})}) << QStringList{"grid", "show"};
  QTest::newRow("empty line ends the plot")
      << Log({Bytes({50, 50, 33, 40, 41}), "", Bytes({50, 50, 33, 42, 43})})
      << QStringList{"grid", "move 20,130", "line 30,125", "show"};
}

void TestPlotter::drawsLog() {
  QFETCH(QByteArray, log);
  QFETCH(QStringList, drawn);
  RecordingRig rig;
  const int filesBefore = OpenFileCount();
  rig.plot(log);
  QCOMPARE(rig.calls(), drawn);
  QVERIFY(rig.dialogs.shown.empty());
  QCOMPARE(OpenFileCount(), filesBefore);
}

void TestPlotter::sixthSyncAsks_data() {
  QTest::addColumn<bool>("yes");
  QTest::addColumn<QStringList>("drawn");
  QTest::newRow("Yes: a fresh page") << true
      << kSixSweepsDrawn + QStringList{"show", "question", "grid", "move 20,100", "line 30,100", "line 31,95",
                                   "grid", "move 20,130", "line 30,125", "show"};
  QTest::newRow("No: the page stays") << false << kSixSweepsDrawn + QStringList{"show", "question", "show"};
}

void TestPlotter::sixthSyncAsks() {
  QFETCH(bool, yes);
  QFETCH(QStringList, drawn);
  RecordingRig rig;
  rig.dialogs.answers = {yes};
  const int filesBefore = OpenFileCount();
  const QByteArray line = kSixSweeps + Bytes({50, 46, 47});
  rig.plot(Log({line, Bytes({50, 50, 33, 40, 41})}));

  QCOMPARE(rig.calls(), drawn);
  QCOMPARE(rig.dialogs.shown.size(), size_t(1));
  QCOMPARE(rig.dialogs.shown[0].caption, std::string("Uyar\xC4\xB1"));
  QCOMPARE(rig.dialogs.shown[0].text, std::string("Do you want to see rest of the data??"));
  QCOMPARE(OpenFileCount(), filesBefore);
  if (!yes) QCOMPARE(QByteArray::fromStdString(rig.plotter.LineBuf), line);
}

void TestPlotter::sixthSyncAsLastByteAsksNothing() {
  RecordingRig rig;
  rig.plot(Log({kSixSweeps + Bytes({50}), Bytes({50, 50, 33, 40})}));
  QCOMPARE(rig.calls(), kSixSweepsDrawn + QStringList({"grid", "move 20,130", "show"}));
  QVERIFY(rig.dialogs.shown.empty());
}

void TestPlotter::pagesCountFromTheLastYes() {
  RecordingRig rig;
  rig.dialogs.answers = {true, false};
  // Twelve sweeps after the start point: a question at the sixth and the
  // twelfth sync code, none in between.
  QByteArray line = Bytes({50, 50, 33, 40});
  for (int sweep = 0; sweep < 12; ++sweep) line += Bytes({50, 41});
  rig.plot(Log({line}));
  QCOMPARE(rig.calls().count("question"), 2);
  const qsizetype first = rig.calls().indexOf("question");
  const QStringList secondPage = rig.calls().mid(first + 1, 12);
  QCOMPARE(secondPage, (QStringList{"grid", "move 20,125", "line 30,125", "move 320,125", "line 320,125",
                                    "move 620,125", "line 620,125", "move 20,475", "line 30,475",
                                    "move 320,475", "line 320,475", "move 620,475"}));
}

void TestPlotter::takesNoBytePastTheLineEnd_data() {
  QTest::addColumn<QByteArray>("line");
  QTest::addColumn<QByteArray>("lastCode");
  QTest::newRow("sync code as last byte") << kSixSweeps + Bytes({50}) << QByteArray("50");
  QTest::newRow("sync code, then bytes outside the scale") << Bytes({50, 50, 33, 40, 41, 50, 100, 0}) << QByteArray("100");
  QTest::newRow("bytes outside the scale at the end") << Bytes({50, 50, 33, 40, 41, 200, 0}) << QByteArray("200");
}

// The plot leaves the shared state where it stopped: on the last byte of the
// last data line, with the code taken last.
void TestPlotter::takesNoBytePastTheLineEnd() {
  QFETCH(QByteArray, line);
  QFETCH(QByteArray, lastCode);
  RecordingRig rig;
  rig.plot(Log({line}));
  QCOMPARE(rig.plotter.LinePos, int32_t(line.size()));
  QCOMPARE(QByteArray::fromStdString(rig.plotter.CodeStr), lastCode);
  QVERIFY(rig.plotter.LineBuf.empty());
}

// The scale as any other stand-in would be: through the code's text.
std::optional<int32_t> TextScale(std::string code, const std::string& LineBuf, int32_t& LinePos) {
  return CodeToY(std::move(code), LineBuf, LinePos);
}

void TestPlotter::plainScaleDrawsAsTheTextScale_data() {
  QTest::addColumn<quint32>("seed");
  for (quint32 seed = 1; seed <= 24; ++seed) QTest::newRow(qPrintable(QString("log %1").arg(seed))) << seed;
}

// The plain scale takes a shorter way over the bytes; with bytes off the scale
// anywhere (after a sync code, at a line's end, in runs), sync codes close
// together and questions answered either way, it draws, asks and leaves the
// shared state exactly as the scale read through the code's text does.
void TestPlotter::plainScaleDrawsAsTheTextScale() {
  QFETCH(quint32, seed);
  QRandomGenerator random(seed);
  QList<QByteArray> lines;
  for (int n = int(random.bounded(1, 4)); n > 0; --n) {
    QByteArray line;
    for (int i = int(random.bounded(0, 3000)); i > 0; --i) {
      const quint32 kind = random.bounded(20);
      line.append(char(kind == 0 ? random.bounded(256) : kind < 4 ? kSyncCode : ScaleCode(int(random.bounded(63)))));
    }
    if (random.bounded(2)) line.append(char(random.bounded(2) ? 0 : kSyncCode));
    lines << line;
  }
  std::deque<bool> answers;
  for (int i = 0; i < 64; ++i) answers.push_back(random.bounded(5) != 0);

  const auto plot = [&](LogPlotter::ScaleFn scale, QStringList& states) {
    RecordingRig rig;
    rig.plotter.Scale = scale;
    rig.dialogs.answers = answers;
    rig.dialogs.onQuestion = [&] {
      rig.canvas.Mark(TraceEvent::Kind::Question);
      states << QString("%1 %2").arg(rig.plotter.LinePos).arg(QString::fromStdString(rig.plotter.CodeStr));
    };
    rig.plot(Log(lines));
    states << QString("%1 %2").arg(rig.plotter.LinePos).arg(QString::fromStdString(rig.plotter.CodeStr));
    return rig.calls();
  };
  QStringList plainStates, textStates;
  const QStringList plain = plot(&CodeToY, plainStates);
  const QStringList text = plot(&TextScale, textStates);
  QCOMPARE(plain, text);
  QCOMPARE(plainStates, textStates);
}

void TestPlotter::tracePenIsSetByThePlot() {
  RecordingRig rig;
  rig.plotter.ClickInitCiz = [&] { rig.canvas.Mark(TraceEvent::Kind::Grid); };  // leaves the pen alone
  rig.canvas.SetPenColor(clBlue);
  rig.canvas.SetPenWidth(3);
  rig.plot(Log({Bytes({50, 50, 33, 40, 41})}));
  QCOMPARE(rig.calls(), (QStringList{"grid", "move 20,130", "line 30,125", "show"}));
}

void TestPlotter::missingLogFailsAfterTheGrid() {
  RecordingRig rig;
  const int filesBefore = OpenFileCount();
  try {
    rig.plotter.Button2Click(rig.dir.filePath("psocdata.txt").toStdString());
    QFAIL("no failure raised");
  } catch (const EInOutError& e) {
    QCOMPARE(e.ErrorCode, 2);
    QCOMPARE(e.Message, std::string("File not found"));
  }
  QCOMPARE(rig.calls(), (QStringList{"grid", "show"}));
  QCOMPARE(OpenFileCount(), filesBefore);
}

void TestPlotter::failedReadClosesTheLog() {
  // Opening this file succeeds, reading its first bytes fails (nothing is
  // mapped at address 0).
  RecordingRig rig;
  const int filesBefore = OpenFileCount();
  QVERIFY_THROWS_EXCEPTION(EInOutError, rig.plotter.Button2Click("/proc/self/mem"));
  QCOMPARE(rig.calls(), (QStringList{"grid", "show"}));
  QCOMPARE(OpenFileCount(), filesBefore);
}

namespace {
// A plotter on a real image, with the real grid, beside an image of the grid
// alone to compare with.
struct ImageRig {
  QTemporaryDir dir;
  ImageCanvas canvas{1024, 720, clBtnFace, ChartFont()};
  ImageCanvas gridOnly{1024, 720, clBtnFace, ChartFont()};
  FakeDialogs dialogs;
  LogPlotter plotter{canvas, dialogs};

  ImageRig() { ChartGrid(gridOnly).Draw(); }
  void plot(const QByteArray& content) {
    const QString path = dir.filePath("psocdata.txt");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) qFatal("cannot write the log");
    f.close();
    plotter.Button2Click(path.toStdString());
  }
  // The pixels that differ from the grid alone; each must be red.
  QList<QPoint> traced() const {
    QList<QPoint> points;
    for (int y = 0; y < 720; ++y)
      for (int x = 0; x < 1024; ++x)
        if (canvas.Pixel(x, y) != gridOnly.Pixel(x, y)) {
          if (canvas.Pixel(x, y) != clRed) qWarning("pixel %d,%d is %06x", x, y, canvas.Pixel(x, y));
          points << QPoint(x, y);
        }
    return points;
  }
};

bool Within(const QList<QPoint>& points, const QList<QRect>& areas) {
  for (const QPoint& p : points)
    if (std::none_of(areas.begin(), areas.end(), [&](const QRect& r) { return r.contains(p); })) {
      qWarning("pixel %d,%d outside the trace", p.x(), p.y());
      return false;
    }
  return true;
}
}  // namespace

void TestPlotter::traceLandsOnTheGrid() {
  ImageRig rig;
  rig.plot(Log({Bytes({40, 50, 41, 42, 50, 43, 44, 45, 46, 50, 47, 48})}));

  // Lines from (20,110) to (30,105), (30,105) to (31,100) and (320,95) to
  // (321,90), each without its end point: 10 + 5 + 5 pixels.
  const QList<QPoint> traced = rig.traced();
  QCOMPARE(traced.size(), 20);
  QVERIFY(Within(traced, {QRect(QPoint(20, 105), QPoint(29, 110)), QRect(QPoint(30, 100), QPoint(31, 105)),
                          QRect(QPoint(320, 90), QPoint(321, 95))}));
  for (const QPoint p : {QPoint(20, 110), QPoint(30, 105), QPoint(320, 95)}) QCOMPARE(rig.canvas.Pixel(p.x(), p.y()), clRed);
  QVERIFY(!traced.contains(QPoint(321, 90)));
}

void TestPlotter::yesWipesThePreviousPage() {
  ImageRig rig;
  qsizetype tracedAtQuestion = 0;
  rig.dialogs.onQuestion = [&] { tracedAtQuestion = rig.traced().size(); };
  rig.dialogs.answers = {true};
  rig.plot(Log({kSixSweeps + Bytes({50, 46, 47})}));

  // The first page's one visible trace, the level line of slot 4 on row 465.
  QCOMPARE(tracedAtQuestion, 10);
  // The second page: a level line on row 100 from x 20 to 29, then (30,100)
  // to (31,95).
  const QList<QPoint> traced = rig.traced();
  QCOMPARE(traced.size(), 15);
  QVERIFY(Within(traced, {QRect(QPoint(20, 100), QPoint(29, 100)), QRect(QPoint(30, 95), QPoint(31, 100))}));
  QVERIFY(!traced.contains(QPoint(31, 95)));
}

QTEST_MAIN(TestPlotter)
#include "tst_plotter.moc"
