// The empty chart: its pixels, what it leaves untouched, and the canvas settings
// it leaves for the trace.
#include <QtTest>

#include "canvasfixture.h"
#include "chartgrid.h"

namespace {
// The first division is 50 columns right of the chart's left edge at 20, and the last, 820, is 50
// short of 870, the first column outside it.
const int kDivisionColumns[] = {70, 120, 170, 220, 270, 320, 370, 420, 470, 520, 570, 620, 670, 720, 770, 820};

struct Cell {
  int x, y;
  const char* text;
};
// Each entry fixes only a cell's top-left corner; its size comes from the canvas's own text
// measurements.
const Cell kLabels[] = {{5, 666, "0V"},   {2, 515, "2.5V"}, {2, 359, "5V"},        {2, 320, "0V"},
                        {2, 165, "2.5V"}, {2, 10, "5V"},    {790, 330, "1.5ms/div"}, {720, 330, "0.83V/div"}};

bool isDivisionColumn(int x) {
  return std::find(std::begin(kDivisionColumns), std::end(kDivisionColumns), x) != std::end(kDivisionColumns);
}

// Right and bottom edges are excluded. The cell is measured with the canvas as it stands at the
// call, so the tests call this after Draw().
bool inLabelCell(const ImageCanvas& c, int x, int y) {
  for (const Cell& l : kLabels)
    if (x >= l.x && x < l.x + c.TextWidth(l.text) && y >= l.y && y < l.y + c.LineHeight()) return true;
  return false;
}
}  // namespace

// Each test starts on its own marker canvas, so the order of the slots doesn't matter.
class TestChartGrid : public QObject {
  Q_OBJECT
private slots:
  void linesAndBandHaveTheirColours_data();
  void linesAndBandHaveTheirColours();
  void everyCrossingIsSilver();
  void repaintsExactlyTheChartAndLabelCells();
  void labelCellsAreFilledSilverAndTextBlue();
  void runningTwiceGivesTheSamePicture();
  void leavesRedOnePixelPenSilverBrushBlueFont();
  void zeroLengthLinesOnlyMove();
};

void TestChartGrid::linesAndBandHaveTheirColours_data() {
  QTest::addColumn<int>("x");
  QTest::addColumn<int>("y");
  // The colour travels as uint and is cast back to TColor for the comparison.
  QTest::addColumn<uint>("colour");
  QTest::newRow("chart area") << 400 << 40 << uint(clGray);
  QTest::newRow("chart top-left corner") << 20 << 11 << uint(clGray);
  QTest::newRow("chart bottom-right corner") << 869 << 679 << uint(clGray);
  // Column 400 lies between the divisions at 370 and 420, so the pixel shows the horizontal line
  // itself and not a crossing, which is silver.
  for (int y : {10, 165, 321, 358, 359, 515, 671})
    QTest::addRow("blue line y=%d", y) << 400 << y << uint(clBlue);
  for (int y : {61, 113, 217, 269, 411, 463, 567, 619})
    QTest::addRow("division line y=%d", y) << 400 << y << uint(clSilver);
  QTest::newRow("blue line left end") << 20 << 10 << uint(clBlue);
  QTest::newRow("blue line right end") << 869 << 671 << uint(clBlue);
  QTest::newRow("band inside") << 400 << 340 << uint(clSilver);
  QTest::newRow("band left edge") << 20 << 340 << uint(clBlue);
  QTest::newRow("band right edge") << 869 << 340 << uint(clBlue);
  QTest::newRow("time division") << 70 << 100 << uint(clSilver);
  // The vertical lines run one row below the gray area, which ends at 679; the rest of row 680
  // keeps the marker colour.
  QTest::newRow("time division bottom, row 680") << 820 << 680 << uint(clSilver);
  QTest::newRow("row 680 between divisions") << 71 << 680 << uint(kMarker);
  QTest::newRow("row 680 at the left edge") << 20 << 680 << uint(kMarker);
  QTest::newRow("right of the chart") << 870 << 100 << uint(kMarker);
  QTest::newRow("above the chart") << 400 << 9 << uint(kMarker);
}

void TestChartGrid::linesAndBandHaveTheirColours() {
  QFETCH(int, x);
  QFETCH(int, y);
  QFETCH(uint, colour);
  auto c = MarkerCanvas();
  ChartGrid(*c).Draw();
  QCOMPARE(c->Pixel(x, y), TColor(colour));
}

// Silver must win even on the blue rows, such as 10 and 671, so the vertical lines have to end up
// on top. Label cells are skipped because they cover the lines: (720, 330) is the corner of
// "0.83V/div".
void TestChartGrid::everyCrossingIsSilver() {
  auto c = MarkerCanvas();
  ChartGrid(*c).Draw();
  for (int x : kDivisionColumns)
    for (int y = 10; y <= 680; ++y)
      if (!inLabelCell(*c, x, y)) QVERIFY2(c->Pixel(x, y) == clSilver, qPrintable(QString("%1,%2").arg(x).arg(y)));
}

void TestChartGrid::repaintsExactlyTheChartAndLabelCells() {
  auto c = MarkerCanvas();
  ChartGrid(*c).Draw();
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 1024; ++x) {
      const bool chart = x >= 20 && x <= 869 && y >= 10 && y <= 679;
      const bool foot = y == 680 && isDivisionColumn(x);
      const bool touched = chart || foot || inLabelCell(*c, x, y);
      // Comparing the two booleans catches both faults: a pixel that should have been painted and
      // still holds kMarker, and one painted outside the expected area.
      if (touched != (c->Pixel(x, y) != kMarker))
        QFAIL(qPrintable(QString("pixel %1,%2 touched=%3").arg(x).arg(y).arg(touched)));
    }
}

void TestChartGrid::labelCellsAreFilledSilverAndTextBlue() {
  auto c = MarkerCanvas();
  ChartGrid(*c).Draw();
  for (const Cell& l : kLabels) {
    int blue = 0;
    for (int y = l.y; y < l.y + c->LineHeight(); ++y)
      for (int x = l.x; x < l.x + c->TextWidth(l.text); ++x) {
        const TColor p = c->Pixel(x, y);
        QVERIFY2(p == clSilver || p == clBlue, l.text);
        blue += p == clBlue;
      }
    // A cell filled with plain silver would pass the colour check above, so some blue text pixels
    // are required too.
    QVERIFY2(blue > 5, l.text);
  }
  // A "2.5V" cell reaches into the chart and covers the line's left end.
  QVERIFY(c->TextWidth("2.5V") > 18);
  // The cell starts at x 2 and excludes its right edge, so it holds column 20 only if the text is
  // at least 19 wide: 2 + 19 = 21.
  QCOMPARE(c->Pixel(20, 166), clSilver);
}

// The second Draw() starts with the pen, brush and font the first one left, so it must not rely on
// a fresh canvas's settings.
void TestChartGrid::runningTwiceGivesTheSamePicture() {
  auto once = MarkerCanvas();
  ChartGrid(*once).Draw();
  auto twice = MarkerCanvas();
  ChartGrid(*twice).Draw();
  ChartGrid(*twice).Draw();
  QCOMPARE(twice->image(), once->image());
}

void TestChartGrid::leavesRedOnePixelPenSilverBrushBlueFont() {
  auto c = MarkerCanvas();
  ChartGrid(*c).Draw();
  QCOMPARE(c->PenColor(), clRed);
  QCOMPARE(c->PenWidth(), 1);
  QCOMPARE(c->BrushColor(), clSilver);
  QCOMPARE(c->FontColor(), clBlue);
  // Row 30 between columns 70 and 120 is plain gray chart, so a thicker pen would show on row 31.
  c->MoveTo(100, 30);
  c->LineTo(110, 30);
  QCOMPARE(c->Pixel(105, 30), clRed);
  QCOMPARE(c->Pixel(105, 31), clGray);
}

void TestChartGrid::zeroLengthLinesOnlyMove() {
  auto c = MarkerCanvas();
  c->SetPenColor(clRed);
  ChartGrid g(*c);
  // QImage shares its pixels until one copy is written to, so this keeps the picture from before
  // the two calls. The red pen would make a stray dot visible.
  const QImage before = c->image();
  g.HLine(50, 60, 0);
  QCOMPARE(c->PenPos(), (TPoint{50, 60}));
  g.VLine(70, 80, 0);
  QCOMPARE(c->PenPos(), (TPoint{70, 80}));
  QCOMPARE(c->image(), before);
}

QTEST_MAIN(TestChartGrid)
#include "tst_chartgrid.moc"
