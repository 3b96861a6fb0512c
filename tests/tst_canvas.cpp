// The drawing rules the chart depends on: where lines stop, what a rectangle
// covers, how text fills its cell, and that settings persist; that drawing in
// any order gives the picture of the calls made one by one; and the box of
// what changed, which is all the window shows again.
#include <QRandomGenerator>
#include <QtTest>
#include <functional>

#include "canvasfixture.h"
#include "changedpixels.h"
#include "chartgrid.h"

namespace {

// A run of drawing calls, some large, some narrow, some across the edges, as
// a grid and a trace make them.
void RandomDrawing(ImageCanvas& c, quint32 seed, const std::function<void()>& afterEach) {
  QRandomGenerator random(seed);
  const TColor colours[] = {clRed, clBlue, clGray, clSilver, clBlack};
  const auto colour = [&] { return colours[random.bounded(5)]; };
  const auto coord = [&](int size) { return random.bounded(-40, size + 40); };
  for (int i = 0; i < 60; ++i) {
    c.SetPenColor(colour());
    c.SetBrushColor(colour());
    switch (random.bounded(6)) {
      case 0: c.Rectangle(coord(1024), coord(720), coord(1024), coord(720)); break;
      case 1: {
        const int x = coord(1024), y = coord(720);
        c.Rectangle(x, y, x + random.bounded(1, 9), y + random.bounded(1, 400));
        break;
      }
      case 2:
        c.MoveTo(coord(1024), coord(720));
        c.LineTo(random.bounded(2) ? c.PenPos().x : coord(1024), random.bounded(2) ? c.PenPos().y : coord(720));
        break;
      case 3:
        c.MoveTo(coord(1024), coord(720));
        for (int k = 0; k < 20; ++k) c.LineTo(c.PenPos().x + 1, c.PenPos().y + random.bounded(-6, 7));
        break;
      case 4:
        c.SetFontColor(colour());
        c.TextOut(coord(1024), coord(720), "2.5V");
        break;
      case 5: c.Rectangle(20, 10, 870, 680); break;
    }
    afterEach();
  }
}

// The drawing rules written the plain way, pixel by pixel, on an image of its
// own: what the image canvas must give whatever ways it takes. Text cells are
// taken from a fresh image canvas, which draws each from scratch.
class PlainCanvas : public TCanvas {
public:
  PlainCanvas() : image_(1024, 720, QImage::Format_RGB32), cells_(MarkerCanvas()) { image_.fill(0xFF000000u | kMarker); }
  const QImage& image() const { return image_; }
  void Adopt(const QImage& image) { image_ = image.convertToFormat(QImage::Format_RGB32); }

  void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override {
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    fill(x1, y1, x2, y2, brushColor_);
    const int w = std::max(1, penWidth_);
    fill(x1, y1, x2, y1 + w, penColor_);
    fill(x1, y2 - w, x2, y2, penColor_);
    fill(x1, y1, x1 + w, y2, penColor_);
    fill(x2 - w, y1, x2, y2, penColor_);
  }
  void LineTo(int32_t x, int32_t y) override {
    int64_t px = penPos_.x, py = penPos_.y;
    const int64_t dx = std::abs(int64_t(x) - px), sx = px < x ? 1 : -1;
    const int64_t dy = -std::abs(int64_t(y) - py), sy = py < y ? 1 : -1;
    int64_t err = dx + dy;
    while (px != x || py != y) {
      set(px, py, penColor_);
      const int64_t e2 = 2 * err;
      if (e2 >= dy) { err += dy; px += sx; }
      if (e2 <= dx) { err += dx; py += sy; }
    }
    penPos_ = {x, y};
  }
  void TextOut(int32_t x, int32_t y, const std::string& text) override {
    cells_->SetBrushColor(brushColor_);
    cells_->SetFontColor(fontColor_);
    cells_->TextOut(0, 0, text);
    const int width = cells_->PenPos().x, height = text.empty() ? 0 : cells_->LineHeight();
    for (int row = 0; row < height; ++row)
      for (int col = 0; col < width; ++col) set(x + col, y + row, cells_->Pixel(col, row));
    penPos_ = {x + width, y};
  }

private:
  void set(int64_t x, int64_t y, TColor c) {
    if (x >= 0 && y >= 0 && x < image_.width() && y < image_.height()) image_.setPixel(int(x), int(y), 0xFF000000u | c);
  }
  void fill(int x1, int y1, int x2, int y2, TColor c) {
    for (int y = y1; y < y2; ++y)
      for (int x = x1; x < x2; ++x) set(x, y, c);
  }
  QImage image_;
  std::unique_ptr<ImageCanvas> cells_;
};

// A page as the plotter draws one: the grid, then traces that wander over the
// chart, run on right of it, leave the image, step level and straight down.
template <typename Canvas>
void RandomPage(Canvas& c, QRandomGenerator& random) {
  ChartGrid(c).Draw();
  c.SetPenWidth(1);
  for (int sweep = 0; sweep < 6; ++sweep) {
    c.SetPenColor(random.bounded(8) ? clRed : clBlue);
    int x = 20 + 300 * (sweep % 3) + int(random.bounded(20)), y = 350 * (sweep / 3) + int(random.bounded(10, 330));
    c.MoveTo(x, y);
    for (int n = int(random.bounded(50, 420)); n > 0; --n) {
      const quint32 step = random.bounded(10);
      x += step == 0 ? 0 : 1;
      y += step == 1 ? 0 : int(random.bounded(-25, 26));
      if (random.bounded(500) == 0) y = int(random.bounded(-60, 800));
      c.LineTo(x, y);
    }
  }
  if (random.bounded(4) == 0) {
    c.SetBrushColor(clSilver);
    c.SetFontColor(clBlue);
    c.TextOut(int(random.bounded(0, 1000)), int(random.bounded(0, 700)), "0.83V/div");
  }
  if (random.bounded(6) == 0) c.Rectangle(int(random.bounded(900, 1024)), 0, 1024, int(random.bounded(1, 720)));
}

}  // namespace

class TestCanvas : public QObject {
  Q_OBJECT
private slots:
  void lineToLeavesOutItsEndPoint_data();
  void lineToLeavesOutItsEndPoint();
  void rectangleCoversX1ToX2MinusOne();
  void textFillsItsCellFirst();
  void settingsPersistAndLineUsesPen();
  void anyOrderGivesThePictureOfTheCallsOneByOne_data();
  void anyOrderGivesThePictureOfTheCallsOneByOne();
  void dirtyBoxHoldsEveryChangedPixel_data();
  void dirtyBoxHoldsEveryChangedPixel();
  void segmentsOverTheirOwnColourChangeNothing();
  void changesAwayFromTheChartStayApart();
  void pageAfterPageGivesThePlainPicture_data();
  void pageAfterPageGivesThePlainPicture();
  void aCopyOfThePictureKeepsItsPixels_data();
  void aCopyOfThePictureKeepsItsPixels();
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

void TestCanvas::anyOrderGivesThePictureOfTheCallsOneByOne_data() {
  QTest::addColumn<quint32>("seed");
  for (quint32 seed = 1; seed <= 12; ++seed) QTest::newRow(qPrintable(QString("drawing %1").arg(seed))) << seed;
}

// The canvas may lay large fills down later and in another order; reading a
// pixel after every call forces each to be drawn at once, and the two pictures
// must be the same.
void TestCanvas::anyOrderGivesThePictureOfTheCallsOneByOne() {
  QFETCH(quint32, seed);
  auto together = MarkerCanvas(), oneByOne = MarkerCanvas();
  RandomDrawing(*together, seed, [] {});
  RandomDrawing(*oneByOne, seed, [&] { oneByOne->Pixel(0, 0); });
  QCOMPARE(together->image(), oneByOne->image());
}

void TestCanvas::dirtyBoxHoldsEveryChangedPixel_data() {
  QTest::addColumn<quint32>("seed");
  for (quint32 seed = 21; seed <= 32; ++seed) QTest::newRow(qPrintable(QString("drawing %1").arg(seed))) << seed;
}

// After each call the box taken holds every pixel the call changed, and lies
// inside the image.
void TestCanvas::dirtyBoxHoldsEveryChangedPixel() {
  QFETCH(quint32, seed);
  auto c = MarkerCanvas();
  c->TakeDirty();
  QImage before = c->image().copy();
  RandomDrawing(*c, seed, [&] {
    const QRegion dirty = c->TakeDirty();
    const QImage after = c->image().copy();
    const QRect missed = (ChangedPixels(before, after) - dirty).boundingRect();
    QVERIFY2(missed.isEmpty(), qPrintable(QString("changed %1,%2 %3x%4 outside the region")
                                              .arg(missed.x()).arg(missed.y()).arg(missed.width()).arg(missed.height())));
    QVERIFY((dirty - c->image().rect()).isEmpty());
    before = after;
  });
  QVERIFY(c->TakeDirty().isEmpty());
}

// A trace that runs on right of the chart is never wiped there; drawn again over
// itself it changes nothing, and the window need not show that part again.
void TestCanvas::segmentsOverTheirOwnColourChangeNothing() {
  auto c = MarkerCanvas();
  c->SetPenColor(clRed);
  const auto trace = [&] {
    c->MoveTo(900, 100);
    for (int x = 901; x < 1000; ++x) c->LineTo(x, 100 + (x * 7) % 23);
  };
  trace();
  QVERIFY((QRegion(900, 100, 99, 20) - c->TakeDirty()).isEmpty());
  trace();
  QCOMPARE(c->TakeDirty(), QRegion());
  c->SetPenColor(clBlue);
  trace();
  QVERIFY((QRegion(900, 100, 99, 20) - c->TakeDirty()).isEmpty());
}

// Where such a trace colours a few new pixels while the chart is drawn afresh,
// those pixels are shown apart from the chart: the controls between the chart
// and them are not repainted for them.
void TestCanvas::changesAwayFromTheChartStayApart() {
  auto c = MarkerCanvas();
  c->SetPenColor(clRed);
  c->MoveTo(900, 100);
  for (int x = 901; x < 1000; ++x) c->LineTo(x, 100 + (x * 7) % 23);
  c->TakeDirty();
  c->SetBrushColor(clGray);
  c->Rectangle(20, 10, 870, 680);
  c->MoveTo(950, 500);
  c->LineTo(960, 505);
  const QRegion dirty = c->TakeDirty();
  QVERIFY((QRegion(20, 10, 850, 670) + QRegion(950, 500, 10, 5) - dirty).isEmpty());
  QVERIFY(!dirty.contains(QPoint(900, 300)));
  QVERIFY(!dirty.contains(QPoint(930, 110)));
}

void TestCanvas::pageAfterPageGivesThePlainPicture_data() {
  QTest::addColumn<quint32>("seed");
  for (quint32 seed = 51; seed <= 58; ++seed) QTest::newRow(qPrintable(QString("pages %1").arg(seed))) << seed;
}

// Page after page on one canvas, as a plot draws them, with now and then a
// look at the pixels or a copy taken between the grid and its traces, and now
// and then a wide line: after each page the picture is the one the rules give,
// and every pixel the page changed is in the part taken.
void TestCanvas::pageAfterPageGivesThePlainPicture() {
  QFETCH(quint32, seed);
  QRandomGenerator random(seed), plainRandom(seed);
  auto c = MarkerCanvas();
  PlainCanvas plain;
  std::vector<QImage> copies;
  for (int page = 0; page < 14; ++page) {
    const QImage before = c->image().copy();
    c->TakeDirty();
    RandomPage(*c, random);
    RandomPage(plain, plainRandom);
    const quint32 extra = random.bounded(8);
    plainRandom.bounded(8);
    if (extra == 0) c->Pixel(500, 300);
    if (extra == 1) copies.push_back(c->image());
    if (extra == 2) {
      // Qt's painter draws wide lines; the plain canvas takes its picture.
      c->SetPenWidth(3);
      c->MoveTo(100, 100);
      c->LineTo(400, 200);
      c->SetPenWidth(1);
      plain.Adopt(c->image());
    }
    QCOMPARE(c->image().convertToFormat(QImage::Format_RGB32), plain.image());
    const QRect missed = (ChangedPixels(before, c->image()) - c->TakeDirty()).boundingRect();
    QVERIFY2(missed.isEmpty(), qPrintable(QString("page %1 changed %2,%3 %4x%5 outside the part taken")
                                              .arg(page).arg(missed.x()).arg(missed.y()).arg(missed.width())
                                              .arg(missed.height())));
  }
}

void TestCanvas::aCopyOfThePictureKeepsItsPixels_data() {
  QTest::addColumn<quint32>("seed");
  for (quint32 seed = 41; seed <= 46; ++seed) QTest::newRow(qPrintable(QString("drawing %1").arg(seed))) << seed;
}

// A viewer keeps the picture of a page while the canvas draws the next: its copy
// keeps its pixels, and the canvas draws on as it would have without the copy.
void TestCanvas::aCopyOfThePictureKeepsItsPixels() {
  QFETCH(quint32, seed);
  auto c = MarkerCanvas(), alone = MarkerCanvas();
  c->SetBrushColor(clGray);
  c->Rectangle(20, 10, 870, 680);
  c->TextOut(2, 10, "5V");
  const QImage kept = c->image();
  const QImage before = kept.copy();
  std::vector<QImage> copies;
  RandomDrawing(*c, seed, [&] { copies.push_back(c->image()); });
  alone->SetBrushColor(clGray);
  alone->Rectangle(20, 10, 870, 680);
  alone->TextOut(2, 10, "5V");
  RandomDrawing(*alone, seed, [] {});
  QCOMPARE(kept, before);
  QCOMPARE(c->image(), alone->image());
}

QTEST_MAIN(TestCanvas)
#include "tst_canvas.moc"
