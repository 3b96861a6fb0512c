// The viewer: any page of a log as the export writes it (leftovers of earlier
// pages included, far into a long log), turning pages by key and slider, and
// following a log that a capture writer is appending to, as the window does.
#include <QDir>
#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

#include "pageindex.h"
#include "plotexport.h"
#include "plotlogs.h"
#include "plotviewer.h"
#include "textfile.h"
#include "windowfont.h"

using namespace plotlogs;

namespace {

QImage Rgb(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

// The pictures the export writes for `pages` ("1,5-7"), by page number.
std::map<int, QImage> Exported(const QString& log, const QString& pages) {
  QTemporaryDir out;
  ExportRequest r;
  r.log = log.toStdString();
  r.pngDir = out.path().toStdString();
  r.pages = PageSelection::Parse(pages.toStdString());
  PlotExport(r, WindowFont()).Run();
  std::map<int, QImage> images;
  for (const QString& name : QDir(out.path()).entryList({"page-*.png"}, QDir::Files))
    images[name.mid(5, name.size() - 9).toInt()] = Rgb(QImage(out.filePath(name)));
  return images;
}

QImage LastExported(const QString& log) {
  ExportRequest count;
  count.log = log.toStdString();
  count.counts = true;
  const int64_t pages = PlotExport(count, WindowFont()).Run().pages;
  return Exported(log, QString::number(pages)).begin()->second;
}

// A line of `sweeps` sweeps after its start point: pages of six.
QByteArray LineOfSweeps(int sweeps, int samples = 40) {
  QByteArray line = Bytes({50, 50, 33});
  for (int s = 0; s < sweeps; ++s) line += Sweep(samples, 11 * s);
  return line;
}

void Append(const QString& path, const QByteArray& bytes) {
  TextFile writer;  // the capture writer's own file, with its lock
  writer.AssignFile(path.toStdString());
  writer.Append();
  writer.Write(std::string_view(bytes.constData(), size_t(bytes.size())));
  writer.CloseFile();
}

}  // namespace

class TestPlotViewer : public QObject {
  Q_OBJECT
private slots:
  void anyPageAsExported();
  void keysAndSliderTurnPages();
  void followShowsEachBlockAsItArrives();
  void followStartsAfreshWithANewCapture();
  void followWaitsForTheLog();
  void missingLogFails();

private:
  QTemporaryDir dir_;
};

// Pages on both sides of the index's kept leftovers, and the last, with long
// sweeps leaving traces right of the chart on most pages.
void TestPlotViewer::anyPageAsExported() {
  const QString log = dir_.filePath("long.txt");
  QList<QByteArray> lines;
  for (int n = 0; n < 1100; ++n) {
    QByteArray line = Bytes({50, 50, 33});
    for (int s = 0; s < 6 + n % 13; ++s) line += Sweep(40 + (n * 37 + s * 101) % 400, n + s);
    lines << line;
  }
  Write(log, Log(lines));
  PageIndex index(log.toStdString(), WindowFont(), false);
  while (!index.Extend(int64_t(1) << 40)) {
  }
  const int pages = int(index.pageCount());
  QVERIFY2(pages > 2 * int(PageIndex::kStripEvery) + 2, qPrintable(QString::number(pages)));
  const QString chosen = QString("1,2,1023-1026,2048,2049,%1").arg(pages);
  const std::map<int, QImage> expected = Exported(log, chosen);
  QCOMPARE(int(expected.size()), 9);

  PlotViewer viewer(log.toStdString(), false);
  QTRY_VERIFY(viewer.indexed());
  QCOMPARE(int(viewer.pageCount()), pages);
  // In an order that is not the pages' own.
  for (int page : {2049, 1, 1025, pages, 1024, 2, 2048, 1023, 1026}) {
    viewer.ShowPage(size_t(page - 1));
    QVERIFY2(Rgb(viewer.pageImage()) == expected.at(page), qPrintable(QString("page %1").arg(page)));
  }
}

void TestPlotViewer::keysAndSliderTurnPages() {
  const QString log = dir_.filePath("five.txt");
  Write(log, Log({LineOfSweeps(20), LineOfSweeps(2)}));  // pages of 6, 6, 6, 2 sweeps, then 2
  PlotViewer viewer(log.toStdString(), false);
  viewer.show();
  QVERIFY(QTest::qWaitForWindowExposed(&viewer));
  QTRY_VERIFY(viewer.indexed());
  auto* slider = viewer.findChild<QSlider*>();
  const auto labelled = [&viewer](const QString& text) {
    for (auto* label : viewer.findChildren<QLabel*>())
      if (label->text() == text) return true;
    return false;
  };
  QVERIFY(labelled("page 1 of 5"));
  QCOMPARE(slider->maximum(), 5);

  QTest::keyClick(&viewer, Qt::Key_PageDown);
  QCOMPARE(viewer.currentPage(), size_t(1));
  QVERIFY(labelled("page 2 of 5"));
  QCOMPARE(slider->value(), 2);
  QTest::keyClick(&viewer, Qt::Key_End);
  QCOMPARE(viewer.currentPage(), size_t(4));
  QTest::keyClick(&viewer, Qt::Key_PageDown);  // stays on the last
  QCOMPARE(viewer.currentPage(), size_t(4));
  QVERIFY(labelled("page 5 of 5"));
  QTest::keyClick(&viewer, Qt::Key_PageUp);
  QCOMPARE(viewer.currentPage(), size_t(3));
  QTest::keyClick(&viewer, Qt::Key_Home);
  QCOMPARE(viewer.currentPage(), size_t(0));
  QTest::keyClick(&viewer, Qt::Key_PageUp);  // stays on the first
  QCOMPARE(viewer.currentPage(), size_t(0));

  slider->setValue(3);
  QCOMPARE(viewer.currentPage(), size_t(2));
  QVERIFY(labelled("page 3 of 5"));
  QVERIFY(Rgb(viewer.pageImage()) == Exported(log, "3").at(3));
}

// A capture as the window writes it: the time line, then a block and its line
// break at each flush. Each block shows within a second, on its last page; a
// block whose line break has not come yet does not.
void TestPlotViewer::followShowsEachBlockAsItArrives() {
  const QString log = dir_.filePath("growing.txt");
  TextFile writer;
  writer.AssignFile(log.toStdString());
  writer.Rewrite();  // holds the writer's lock throughout
  writer.WriteLn("14:15:09");

  PlotViewer viewer(log.toStdString(), true);
  viewer.show();
  QCOMPARE(viewer.pageCount(), size_t(1));

  const QByteArray first = LineOfSweeps(8);  // two pages
  writer.WriteLn(std::string_view(first.constData(), size_t(first.size())));
  QTRY_COMPARE_WITH_TIMEOUT(viewer.pageCount(), size_t(2), 1000);
  QCOMPARE(viewer.currentPage(), size_t(1));
  QVERIFY(Rgb(viewer.pageImage()) == LastExported(log));
  QCOMPARE(viewer.pageText(), QString("page 2 of 2"));

  // Half a block, then the rest with its line break.
  const QByteArray second = LineOfSweeps(3, 300);
  writer.Write(std::string_view(second.constData(), size_t(second.size() / 2)));
  QTest::qWait(300);
  QCOMPARE(viewer.pageCount(), size_t(2));
  writer.WriteLn(std::string_view(second.constData() + second.size() / 2, size_t(second.size() - second.size() / 2)));
  QTRY_COMPARE_WITH_TIMEOUT(viewer.pageCount(), size_t(3), 1000);
  QCOMPARE(viewer.currentPage(), size_t(2));
  QVERIFY(Rgb(viewer.pageImage()) == LastExported(log));

  // Turned back, the viewer stays where it was; End follows again.
  QTest::keyClick(&viewer, Qt::Key_Home);
  const QByteArray third = LineOfSweeps(1);
  writer.WriteLn(std::string_view(third.constData(), size_t(third.size())));
  QTRY_COMPARE_WITH_TIMEOUT(viewer.pageCount(), size_t(4), 1000);
  QCOMPARE(viewer.currentPage(), size_t(0));
  QTest::keyClick(&viewer, Qt::Key_End);
  QCOMPARE(viewer.currentPage(), size_t(3));
  writer.CloseFile();

  // The viewer neither wrote nor held anything: another writer gets the lock.
  Append(log, "\r\n");
}

// "Open Port" empties the log and writes a new time line.
void TestPlotViewer::followStartsAfreshWithANewCapture() {
  const QString log = dir_.filePath("again.txt");
  Write(log, Log({LineOfSweeps(20), LineOfSweeps(7)}));
  PlotViewer viewer(log.toStdString(), true);
  QTRY_COMPARE(viewer.pageCount(), size_t(6));

  TextFile writer;
  writer.AssignFile(log.toStdString());
  writer.Rewrite();
  writer.WriteLn("09:00:00");
  const QByteArray block = LineOfSweeps(2);
  writer.WriteLn(std::string_view(block.constData(), size_t(block.size())));
  writer.CloseFile();
  QTRY_COMPARE_WITH_TIMEOUT(viewer.pageCount(), size_t(1), 1000);
  QTRY_VERIFY_WITH_TIMEOUT(Rgb(viewer.pageImage()) == LastExported(log), 1000);
}

void TestPlotViewer::followWaitsForTheLog() {
  const QString log = dir_.filePath("later.txt");
  PlotViewer viewer(log.toStdString(), true);
  QCOMPARE(viewer.pageCount(), size_t(1));
  Write(log, Log({LineOfSweeps(7)}));
  QTRY_COMPARE_WITH_TIMEOUT(viewer.pageCount(), size_t(2), 1000);
  QCOMPARE(viewer.currentPage(), size_t(1));
}

void TestPlotViewer::missingLogFails() {
  try {
    PlotViewer viewer(dir_.filePath("none.txt").toStdString(), false);
    QFAIL("no failure");
  } catch (const std::runtime_error& e) {
    QVERIFY2(QString(e.what()).contains("No such file"), e.what());
  }
}

QTEST_MAIN(TestPlotViewer)
#include "tst_plot_viewer.moc"
