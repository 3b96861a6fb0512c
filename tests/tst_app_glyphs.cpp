// The pictures of the three picture buttons: their sign, their ground, and the
// ground made transparent in both the normal and the disabled image.
#include <QtTest>

#include "glyphs.h"

namespace {
QRect blackBounds(const QImage& img, QRect within) {
  QRect r;
  for (int y = within.top(); y <= within.bottom(); ++y)
    for (int x = within.left(); x <= within.right(); ++x)
      if (img.pixel(x, y) == qRgb(0, 0, 0)) r |= QRect(x, y, 1, 1);
  return r;
}
}  // namespace

class TestGlyphs : public QObject {
  Q_OBJECT
private slots:
  void signsAndGrounds_data();
  void signsAndGrounds();
  void groundIsTransparentInBothImages_data() { signsAndGrounds_data(); }
  void groundIsTransparentInBothImages();
};

void TestGlyphs::signsAndGrounds_data() {
  QTest::addColumn<QImage>("glyph");
  QTest::addColumn<QRgb>("ground");
  QTest::addColumn<QSize>("sign");  // the black sign inside the frame; empty: no frame
  QTest::newRow("play") << PlayGlyph() << qRgb(128, 128, 0) << QSize(4, 7);
  QTest::newRow("stop") << StopGlyph() << qRgb(128, 128, 0) << QSize(5, 5);
  QTest::newRow("pencil") << PencilGlyph() << qRgb(128, 0, 128) << QSize();
}

void TestGlyphs::signsAndGrounds() {
  QFETCH(QImage, glyph);
  QFETCH(QRgb, ground);
  QFETCH(QSize, sign);
  QCOMPARE(glyph.size(), QSize(16, 16));
  QCOMPARE(glyph.pixel(0, 15), ground);
  if (sign.isEmpty()) {
    // The pencil: red end at the top left, yellow body, grey broken line below.
    QCOMPARE(glyph.pixel(2, 2), qRgb(255, 0, 0));
    QCOMPARE(glyph.pixel(7, 7), qRgb(255, 255, 0));
    QCOMPARE(glyph.pixel(1, 15), qRgb(128, 128, 128));
    QCOMPARE(glyph.pixel(2, 15), ground);
    return;
  }
  // A frame 15 pixels wide: cyan outside, black inside it, a raised square.
  QCOMPARE(glyph.pixel(0, 0), qRgb(0, 255, 255));
  QCOMPARE(glyph.pixel(14, 14), qRgb(0, 255, 255));
  QCOMPARE(glyph.pixel(15, 7), ground);
  QCOMPARE(glyph.pixel(1, 7), qRgb(0, 0, 0));
  QCOMPARE(glyph.pixel(2, 7), qRgb(255, 255, 255));
  QCOMPARE(glyph.pixel(12, 7), qRgb(128, 128, 128));
  QCOMPARE(blackBounds(glyph, QRect(3, 3, 9, 9)).size(), sign);
}

void TestGlyphs::groundIsTransparentInBothImages() {
  QFETCH(QImage, glyph);
  const QIcon icon = GlyphIcon(glyph);
  for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
    const QImage img = icon.pixmap(QSize(16, 16), 1.0, mode).toImage();
    QCOMPARE(qAlpha(img.pixel(0, 15)), 0);
    int opaque = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) opaque += qAlpha(img.pixel(x, y)) == 255;
    QVERIFY(opaque > 20);
  }
  // The disabled image is a grey and white relief of the same drawing.
  const QImage disabled = DisabledGlyph(glyph);
  QVERIFY(disabled != glyph);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const QRgb p = disabled.pixel(x, y);
      QVERIFY(p == glyph.pixel(0, 15) || p == qRgb(128, 128, 128) || p == qRgb(255, 255, 255));
    }
}

QTEST_MAIN(TestGlyphs)
#include "tst_app_glyphs.moc"
