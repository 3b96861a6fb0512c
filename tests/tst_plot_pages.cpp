// The plot tool's reading of a log against the window's plotter: the pages it
// finds, the moves and lines it reports, the page it draws from a page start,
// the CSV rows and the counts, on the worked cases and on random logs.
#include <QTemporaryDir>
#include <QtTest>
#include <string>
#include <vector>

#include "codescale.h"
#include "logreader.h"
#include "pageindex.h"
#include "pagescanner.h"
#include "pageselection.h"
#include "plotexport.h"
#include "plotlogs.h"
#include "plotter.h"
#include "recordingcanvas.h"
#include "testsupport.h"
#include "textfile.h"
#include "windowfont.h"

using namespace plotlogs;

Q_DECLARE_METATYPE(PlotCounts)

namespace {

// Where a page begins, by the content of its line: offsets differ between the
// readers, the lines must not.
struct Start {
  std::string line;
  int32_t from = 0;
  bool operator==(const Start&) const = default;
};

// "Draw" answered Yes throughout: every grid, move and line, each stroke
// prefixed with its page ("3: line 31,100"), and where each page began.
struct Sequential {
  QStringList calls;
  QStringList strokes;
  std::vector<Start> starts;
};

QStringList Calls(const RecordingCanvas& canvas) {
  QStringList calls;
  for (const std::string& t : canvas.Texts()) calls << QString::fromStdString(t);
  return calls;
}

Sequential PlotSequentially(const QString& path) {
  Sequential s;
  RecordingCanvas canvas;
  AlwaysYes yes;
  LogPlotter plotter(canvas, yes);
  plotter.ClickInitCiz = [&] {
    canvas.Mark(TraceEvent::Kind::Grid);
    canvas.SetPenColor(clRed);
    // At a new line LinePos is 1; after a question it stands on the first sample.
    s.starts.push_back({plotter.LineBuf, plotter.LinePos == 1 ? 0 : plotter.LinePos});
  };
  plotter.Button2Click(path.toStdString());
  // The first chart comes before the first data line is read.
  TextFile f;
  f.AssignFile(path.toStdString());
  f.Reset();
  f.ReadLn();
  s.starts.front() = {f.ReadLn(), 0};
  int page = 0;
  s.calls = Calls(canvas);
  for (const QString& c : s.calls) {
    if (c == "grid") ++page;
    else s.strokes << QString("%1: %2").arg(page).arg(c);
  }
  return s;
}

struct CallSink : plotscan::NullSink {
  QStringList* calls;
  void Move(int32_t x, int32_t y) { *calls << QString("move %1,%2").arg(x).arg(y); }
  void Line(int32_t x, int32_t y) { *calls << QString("line %1,%2").arg(x).arg(y); }
};

// The pages of a log as the tool reads them: each data line from its start,
// then from each page start the scanner returns.
template <class PerPage>
void ForEachPage(const QString& path, PerPage perPage) {
  LogReader reader(path.toStdString());
  std::string line;
  reader.Next(line);
  if (!reader.Next(line)) line.clear();
  for (;;) {
    int32_t from = 0;
    do from = perPage(line, from);
    while (from != 0);
    if (line.empty() || !reader.Next(line) || line.empty()) break;
  }
}

QStringList ScannedCalls(const QString& path) {
  QStringList calls;
  CallSink sink;
  sink.calls = &calls;
  ForEachPage(path, [&](const std::string& line, int32_t from) {
    calls << "grid";
    return plotscan::ScanPage(line, from, sink);
  });
  return calls;
}

// The strokes a CSV row stands for: a sweep's first sample is a move (and the
// line that draws it, except at a data line's start point), the others a line.
QStringList StrokesOfCsv(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {"no CSV"};
  QStringList strokes;
  const QByteArray header = f.readLine().trimmed();
  if (header != kCsvHeader) return {"header " + QString::fromLatin1(header)};
  while (!f.atEnd()) {
    const QList<QByteArray> cells = f.readLine().trimmed().split(',');
    if (cells.size() != 7) return {"bad row"};
    const int page = cells[1].toInt(), slot = cells[2].toInt(), sample = cells[3].toInt();
    const int column = qRound(cells[4].toDouble() / 0.03);
    const int code = cells[5].toInt();
    const int panelY = slot > 3 ? 350 : 0, left = 20 + 300 * ((slot - 1) % 3);
    const int y = panelY + *ScaleY(uint8_t(code));
    // The voltage is the row's, 0 V at row 320 and 5 V at row 10.
    if (qAbs(cells[6].toDouble() - 5.0 * (320 - (y - panelY)) / 310.0) > 0.0006) return {"voltage"};
    const auto add = [&](const QString& s) { strokes << QString("%1: %2").arg(page).arg(s); };
    if (sample == 0) {
      add(QString("move %1,%2").arg(left).arg(y));
      if (slot == 1 && column == 0) continue;
    }
    add(QString("line %1,%2").arg(left + column).arg(y));
  }
  return strokes;
}

std::string ReadLineAt(const QString& path, int64_t offset) {
  std::string line;
  if (offset == PageStart::kNoLine) return line;
  LogReader reader(path.toStdString());
  reader.Seek(offset);
  reader.Next(line);
  return line;
}

void AddLogRows() {
  QTest::addColumn<QByteArray>("log");
  for (const auto& [name, log] : WorkedLogs()) QTest::newRow(name) << log;
  for (unsigned seed = 1; seed <= 40; ++seed)
    QTest::newRow(qPrintable(QString("random %1").arg(seed))) << RandomLog(seed, 3 + int(seed % 25));
}

}  // namespace

class TestPlotPages : public QObject {
  Q_OBJECT
private slots:
  void scannerMovesAsThePlotter_data() { AddLogRows(); }
  void scannerMovesAsThePlotter();
  void pageDrawnFromItsStartAsInTheWholePlot_data() { AddLogRows(); }
  void pageDrawnFromItsStartAsInTheWholePlot();
  void indexAgreesWithSequentialPlotting_data() { AddLogRows(); }
  void indexAgreesWithSequentialPlotting();
  void csvRowsMatchThePlotsMoves_data() { AddLogRows(); }
  void csvRowsMatchThePlotsMoves();
  void counts_data();
  void counts();
  void chosenPages_data();
  void chosenPages();
  void pageSelection_data();
  void pageSelection();
  void readsLinesAsTheWindowsReader_data() { AddLogRows(); }
  void readsLinesAsTheWindowsReader();

private:
  QTemporaryDir dir_;
  QString write(const QByteArray& log) {
    const QString path = dir_.filePath("log.txt");
    Write(path, log);
    return path;
  }
};

void TestPlotPages::scannerMovesAsThePlotter() {
  QFETCH(QByteArray, log);
  const QString path = write(log);
  QCOMPARE(ScannedCalls(path), PlotSequentially(path).calls);
}

// Each page drawn on its own from where it begins, stopped at its question,
// gives the same strokes as the whole plot answered Yes.
void TestPlotPages::pageDrawnFromItsStartAsInTheWholePlot() {
  QFETCH(QByteArray, log);
  const QString path = write(log);
  RecordingCanvas canvas;
  FakeDialogs no;
  LogPlotter plotter(canvas, no);
  bool agree = true;
  plotter.ClickInitCiz = [&] {
    canvas.Mark(TraceEvent::Kind::Grid);
    canvas.SetPenColor(clRed);
  };
  ForEachPage(path, [&](const std::string& line, int32_t from) {
    plotter.LineBuf = line;
    const bool lineEnded = plotter.PlotPage(from);
    plotscan::NullSink none;
    const int32_t next = plotscan::ScanPage(line, from, none);
    agree = agree && next == (lineEnded ? 0 : plotter.LinePos);
    return lineEnded ? 0 : plotter.LinePos;
  });
  QCOMPARE(Calls(canvas), PlotSequentially(path).calls);
  QVERIFY2(agree, "the plotter and the scanner end a page at different places");
}

void TestPlotPages::indexAgreesWithSequentialPlotting() {
  QFETCH(QByteArray, log);
  const QString path = write(log);
  const std::vector<Start> expected = PlotSequentially(path).starts;
  // Read at once, in small slices, and as a followed log (whose last line
  // counts only once its line break is there).
  for (const int64_t slice : {int64_t(1) << 40, int64_t(7)}) {
    for (const bool follow : {false, true}) {
      PageIndex index(path.toStdString(), WindowFont(), follow);
      while (!index.Extend(slice)) {
      }
      std::vector<Start> starts;
      for (size_t i = 0; i < index.pageCount(); ++i)
        starts.push_back({ReadLineAt(path, index.page(i).lineOffset), index.page(i).from});
      const bool lastLineOpen = !log.endsWith('\n') && !log.endsWith("\r\n");
      if (follow && lastLineOpen) {
        // The unfinished last line is left for later: its pages are missing.
        QVERIFY(starts.size() <= expected.size());
        for (size_t i = 0; i + 1 < starts.size(); ++i) QVERIFY(starts[i] == expected[i]);
      } else {
        QCOMPARE(starts.size(), expected.size());
        for (size_t i = 0; i < starts.size(); ++i) {
          QCOMPARE(starts[i].from, expected[i].from);
          QVERIFY2(starts[i].line == expected[i].line, qPrintable(QString("page %1").arg(i + 1)));
        }
      }
    }
  }
}

void TestPlotPages::csvRowsMatchThePlotsMoves() {
  QFETCH(QByteArray, log);
  const QString path = write(log);
  ExportRequest r;
  r.log = path.toStdString();
  r.csvFile = dir_.filePath("rows.csv").toStdString();
  PlotExport(r, WindowFont()).Run();
  QCOMPARE(StrokesOfCsv(QString::fromStdString(r.csvFile)), PlotSequentially(path).strokes);
}

void TestPlotPages::counts_data() {
  QTest::addColumn<QByteArray>("log");
  QTest::addColumn<PlotCounts>("counts");
  QTest::newRow("worked example") << Log({Bytes({40, 50, 41, 42, 50, 43, 44, 45, 46, 50, 47, 48})})
                                  << PlotCounts{1, 2, 5, 0};
  QTest::newRow("bytes passed over before a sync code")
      << Log({Bytes({50, 50, 33, 40, 100, 50, 41})}) << PlotCounts{1, 1, 3, 1};
  QTest::newRow("line ending in bytes outside the scale")
      << Log({Bytes({50, 50, 33, 40, 41, 100, 200, 7})}) << PlotCounts{1, 1, 2, 3};
  QTest::newRow("start point after bytes outside the scale")
      << Log({Bytes({50, 50, 33, 0, 0, 40})}) << PlotCounts{1, 1, 1, 2};
  QTest::newRow("seven sweeps: two pages")
      << Log({Bytes({50, 50, 33, 40, 50, 41, 50, 42, 50, 43, 50, 44, 50, 45, 50, 46})}) << PlotCounts{2, 7, 7, 0};
  QTest::newRow("three lines, one never reaching its start point")
      << Log({Bytes({50, 50, 33, 40, 41}), Bytes({50, 41}), Bytes({50, 50, 33, 42})}) << PlotCounts{3, 2, 3, 0};
  QTest::newRow("empty log: the fresh chart") << QByteArray() << PlotCounts{1, 0, 0, 0};
  QTest::newRow("empty first data line") << Log({"", Bytes({50, 50, 33, 40})}) << PlotCounts{1, 0, 0, 0};
  QTest::newRow("empty line ends the plot")
      << Log({Bytes({50, 50, 33, 40}), "", Bytes({50, 50, 33, 40})}) << PlotCounts{1, 1, 1, 0};
}

void TestPlotPages::counts() {
  QFETCH(QByteArray, log);
  QFETCH(PlotCounts, counts);
  ExportRequest r;
  r.log = write(log).toStdString();
  r.counts = true;
  const PlotCounts got = PlotExport(r, WindowFont()).Run();
  QCOMPARE(got.pages, counts.pages);
  QCOMPARE(got.sweeps, counts.sweeps);
  QCOMPARE(got.samples, counts.samples);
  QCOMPARE(got.passedOver, counts.passedOver);
}

void TestPlotPages::chosenPages_data() {
  QTest::addColumn<QByteArray>("log");
  QTest::addColumn<QString>("pages");
  QTest::addColumn<QStringList>("files");
  QTest::addColumn<QString>("missing");
  QByteArray line = Bytes({50, 50, 33});
  for (int s = 0; s < 20; ++s) line += Sweep(30, s);  // 20 sweeps: pages of 6, 6, 6, 2
  const QByteArray fivePages = Log({line, Bytes({50, 50, 33, 40})});
  QTest::newRow("all") << fivePages << QString() << QStringList{"page-0001.png", "page-0002.png", "page-0003.png",
                                                              "page-0004.png", "page-0005.png"} << QString();
  QTest::newRow("a range and a page") << fivePages << "2-3,5"
                                      << QStringList{"page-0002.png", "page-0003.png", "page-0005.png"} << QString();
  QTest::newRow("open range") << fivePages << "4-" << QStringList{"page-0004.png", "page-0005.png"} << QString();
  QTest::newRow("past the end") << fivePages << "5-7,9,12-" << QStringList{"page-0005.png"} << "6-7,9,12-";
  QTest::newRow("one page of an empty log") << QByteArray() << "1" << QStringList{"page-0001.png"} << QString();
}

void TestPlotPages::chosenPages() {
  QFETCH(QByteArray, log);
  QFETCH(QString, pages);
  QFETCH(QStringList, files);
  QFETCH(QString, missing);
  QTemporaryDir out;
  ExportRequest r;
  r.log = write(log).toStdString();
  r.pngDir = out.filePath("pages").toStdString();  // made when missing
  if (!pages.isEmpty()) r.pages = PageSelection::Parse(pages.toStdString());
  PlotExport run(r, WindowFont());
  run.Run();
  QCOMPARE(QDir(out.filePath("pages")).entryList(QDir::Files), files);
  QCOMPARE(QString::fromStdString(run.missingPages()), missing);

  // The counts read the whole log whatever pages are chosen.
  r.counts = true;
  r.pngDir = out.filePath("again").toStdString();
  ExportRequest all = r;
  all.pages = {};
  QCOMPARE(PlotExport(r, WindowFont()).Run().samples, PlotExport(all, WindowFont()).Run().samples);
}

void TestPlotPages::pageSelection_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("chosen");  // of pages 1..12; "error" when refused
  QTest::newRow("one page") << "3" << "3";
  QTest::newRow("ranges, out of order and overlapping") << "9-10,3-5,4-6,12" << "3,4,5,6,9,10,12";
  QTest::newRow("open range") << "10-" << "10,11,12";
  QTest::newRow("adjacent ranges merge") << "1-2,3-4" << "1,2,3,4";
  QTest::newRow("page 0") << "0" << "error";
  QTest::newRow("backwards") << "5-3" << "error";
  QTest::newRow("not a number") << "3-x" << "error";
  QTest::newRow("empty item") << "3,,4" << "error";
  QTest::newRow("empty") << "" << "error";
  QTest::newRow("sign") << "-3" << "error";
}

void TestPlotPages::pageSelection() {
  QFETCH(QString, text);
  QFETCH(QString, chosen);
  try {
    const PageSelection s = PageSelection::Parse(text.toStdString());
    QStringList in;
    for (int p = 1; p <= 12; ++p)
      if (s.Contains(p)) in << QString::number(p);
    QCOMPARE(in.join(','), chosen);
    QCOMPARE(s.First(), in.front().toLongLong());
  } catch (const std::invalid_argument& e) {
    QVERIFY2(chosen == "error", e.what());
    QVERIFY(QString(e.what()).contains(text));
  }
}

// Lines, and where each begins, as the window's text file reads them.
void TestPlotPages::readsLinesAsTheWindowsReader() {
  QFETCH(QByteArray, log);
  const QString path = write(log);
  TextFile window;
  window.AssignFile(path.toStdString());
  window.Reset();
  LogReader tool(path.toStdString());
  std::string line;
  while (tool.Next(line)) {
    QVERIFY(!window.Eof());
    QCOMPARE(line, window.ReadLn());
    QCOMPARE(ReadLineAt(path, tool.lineOffset()), line);
  }
  QVERIFY(window.Eof());
  QCOMPARE(tool.offset(), int64_t(log.size()));
}

QTEST_MAIN(TestPlotPages)
#include "tst_plot_pages.moc"
