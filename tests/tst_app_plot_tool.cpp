// The plot tool's pictures against the window itself: every page that
// datalogger-plot writes is the window's canvas, pixel for pixel, as "Draw"
// leaves it with the same answers, on the worked cases and on random logs.
#include <QDir>
#include <QImage>
#include <QtTest>
#include <optional>

#include "appfixture.h"
#include "pageindex.h"
#include "plotexport.h"
#include "plotlogs.h"
#include "plotter.h"
#include "imagecanvas.h"
#include "windowfont.h"

using namespace plotlogs;

namespace {

QImage Rgb(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

// The first pixels that differ, for the failure message; empty when none do.
QString Differences(const QImage& actual, const QImage& expected) {
  if (actual.size() != expected.size())
    return QString("size %1x%2, expected %3x%4")
        .arg(actual.width()).arg(actual.height()).arg(expected.width()).arg(expected.height());
  const QImage a = Rgb(actual), e = Rgb(expected);
  QStringList found;
  int count = 0;
  for (int y = 0; y < e.height(); ++y)
    for (int x = 0; x < e.width(); ++x)
      if ((a.pixel(x, y) & 0xFFFFFF) != (e.pixel(x, y) & 0xFFFFFF) && ++count <= 5)
        found << QString("(%1,%2) is %3, expected %4")
                     .arg(x).arg(y)
                     .arg(a.pixel(x, y) & 0xFFFFFF, 6, 16, QChar('0'))
                     .arg(e.pixel(x, y) & 0xFFFFFF, 6, 16, QChar('0'));
  return count == 0 ? QString() : QString("%1 pixels differ: ").arg(count) + found.join("; ");
}

std::vector<QImage> ExportedPages(const QString& log, const QString& folder) {
  ExportRequest r;
  r.log = log.toStdString();
  r.pngDir = folder.toStdString();
  PlotExport(r, WindowFont()).Run();
  std::vector<QImage> pages;
  for (const QString& name : QDir(folder).entryList({"page-*.png"}, QDir::Files, QDir::Name))
    pages.push_back(QImage(folder + "/" + name));
  return pages;
}

}  // namespace

class TestAppPlotTool : public QObject {
  Q_OBJECT
private slots:
  void pagesAreTheWindowsCanvas_data();
  void pagesAreTheWindowsCanvas();
};

void TestAppPlotTool::pagesAreTheWindowsCanvas_data() {
  QTest::addColumn<QByteArray>("log");
  for (const auto& [name, log] : WorkedLogs()) QTest::newRow(name) << log;
  for (unsigned seed = 100; seed < 125; ++seed)
    QTest::newRow(qPrintable(QString("random %1").arg(seed))) << RandomLog(seed, 2 + int(seed % 12));
}

// "Draw" answered Yes throughout shows each page until the grid of the next
// one; answered Yes up to a page's question and No there, it leaves that page.
void TestAppPlotTool::pagesAreTheWindowsCanvas() {
  QFETCH(QByteArray, log);
  AppFixture app;
  Write(app.logPath(), log);
  QTemporaryDir out;
  const std::vector<QImage> pages = ExportedPages(app.logPath(), out.path());
  QVERIFY(!pages.empty());

  TForm1& form = *app.form;
  std::vector<QImage> shown;
  LogPlotter& plotter = form.plotter();
  const auto grid = plotter.ClickInitCiz;
  bool first = true;
  plotter.ClickInitCiz = [&] {
    if (!first) shown.push_back(form.canvas().image().copy());
    first = false;
    grid();
  };
  app.dialogs.answers.assign(100000, true);
  form.BitBtn1->click();
  shown.push_back(form.canvas().image().copy());
  plotter.ClickInitCiz = grid;
  QVERIFY(app.errorTexts().empty());

  QCOMPARE(pages.size(), shown.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    const QString d = Differences(pages[i], shown[i]);
    QVERIFY2(d.isEmpty(), qPrintable(QString("page %1: ").arg(i + 1) + d));
  }

  // The pages that end at the question, answered No there.
  PageIndex index(app.logPath().toStdString(), WindowFont(), false);
  while (!index.Extend(int64_t(1) << 40)) {
  }
  int yes = 0;
  for (size_t i = 0; i + 1 < index.pageCount() && yes < 12; ++i) {
    if (index.page(i + 1).from == 0) continue;
    // A fresh window each time: the canvas keeps what earlier plots left.
    app.form.reset();
    app.form = std::make_unique<TForm1>(app.dialogs, "datalogger");
    app.dialogs.answers.assign(size_t(yes), true);
    app.form->BitBtn1->click();
    const QString d = Differences(pages[i], app.form->canvas().image());
    QVERIFY2(d.isEmpty(), qPrintable(QString("page %1 after %2 times Yes: ").arg(i + 1).arg(yes) + d));
    ++yes;
  }
}

QTEST_MAIN(TestAppPlotTool)
#include "tst_app_plot_tool.moc"
