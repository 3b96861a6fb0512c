// The drawing rules the chart depends on: where lines stop, what a rectangle
// covers, how text fills its cell, and that settings persist.
#include <QtTest>

#include "canvasfixture.h"

class TestCanvas : public QObject {
  Q_OBJECT
private slots:
  void lineToLeavesOutItsEndPoint_data();
  void lineToLeavesOutItsEndPoint();
  void rectangleCoversX1ToX2MinusOne();
  void textFillsItsCellFirst();
  void settingsPersistAndLineUsesPen();
};

void TestCanvas::lineToLeavesOutItsEndPoint_data() {
  QTest::addColumn<QPoint>("from");
  QTest::addColumn<QPoint>("to");
  QTest::addColumn<int>("coloured");
  QTest::newRow("right") << QPoint(10, 10) << QPoint(20, 10) << 10;
  QTest::newRow("left") << QPoint(20, 10) << QPoint(10, 10) << 10;
  QTest::newRow("down") << QPoint(10, 10) << QPoint(10, 25) << 15;
  QTest::newRow("up") << QPoint(10, 25) << QPoint(10, 10) << 15;
  QTest::newRow("diagonal") << QPoint(10, 10) << QPoint(20, 20) << 10;
  QTest::newRow("steep") << QPoint(30, 10) << QPoint(33, 20) << 10;
  QTest::newRow("same point") << QPoint(10, 10) << QPoint(10, 10) << 0;
  QTest::newRow("one step") << QPoint(10, 10) << QPoint(11, 10) << 1;
}

void TestCanvas::lineToLeavesOutItsEndPoint() {
  QFETCH(QPoint, from);
  QFETCH(QPoint, to);
  QFETCH(int, coloured);
  auto c = MarkerCanvas();
  c->SetPenColor(clRed);
  c->MoveTo(from.x(), from.y());
  c->LineTo(to.x(), to.y());
  QCOMPARE(c->PenPos(), (TPoint{to.x(), to.y()}));
  QCOMPARE(c->Pixel(to.x(), to.y()), kMarker);
  if (coloured) QCOMPARE(c->Pixel(from.x(), from.y()), clRed);
  int count = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) count += c->Pixel(x, y) == clRed;
  QCOMPARE(count, coloured);
}

void TestCanvas::rectangleCoversX1ToX2MinusOne() {
  auto c = MarkerCanvas();
  c->SetPenColor(clBlue);
  c->SetBrushColor(clSilver);
  c->Rectangle(10, 20, 15, 24);
  for (int y = 18; y < 27; ++y)
    for (int x = 8; x < 18; ++x) {
      const bool inside = x >= 10 && x <= 14 && y >= 20 && y <= 23;
      const bool edge = x == 10 || x == 14 || y == 20 || y == 23;
      const TColor want = !inside ? kMarker : edge ? clBlue : clSilver;
      QVERIFY2(c->Pixel(x, y) == want, qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
    }
}

void TestCanvas::textFillsItsCellFirst() {
  auto c = MarkerCanvas();
  c->SetBrushColor(clSilver);
  c->SetFontColor(clBlue);
  c->TextOut(100, 50, "2.5V");
  const int w = c->TextWidth("2.5V");
  QVERIFY(w > 10);
  QCOMPARE(c->LineHeight(), 13);
  QCOMPARE(c->PenPos(), (TPoint{100 + w, 50}));
  int blue = 0;
  for (int y = 49; y <= 63; ++y)
    for (int x = 99; x <= 100 + w; ++x) {
      const bool inCell = x >= 100 && x < 100 + w && y >= 50 && y < 63;
      const TColor p = c->Pixel(x, y);
      if (!inCell)
        QCOMPARE(p, kMarker);
      else
        QVERIFY2(p == clSilver || p == clBlue, qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
      blue += p == clBlue;
    }
  QVERIFY(blue > 10);  // the characters are drawn over the cell
}

void TestCanvas::settingsPersistAndLineUsesPen() {
  auto c = MarkerCanvas();
  c->SetPenColor(clGray);
  c->SetBrushColor(clBlue);
  c->SetFontColor(clRed);
  c->SetPenWidth(1);
  c->Rectangle(0, 0, 3, 3);
  c->MoveTo(5, 5);
  c->LineTo(9, 5);
  QCOMPARE(c->PenColor(), clGray);
  QCOMPARE(c->BrushColor(), clBlue);
  QCOMPARE(c->FontColor(), clRed);
  QCOMPARE(c->Pixel(6, 5), clGray);
  QCOMPARE(c->Pixel(6, 6), kMarker);  // one pixel wide
}

QTEST_MAIN(TestCanvas)
#include "tst_canvas.moc"
