/*
 * Draws the button pictures pixel by pixel and turns each into an icon with a normal and a
 * disabled look. A picture starts as a 16 x 16 field of one ground colour, and its bottom-left
 * pixel must keep that colour, because DisabledGlyph and transparentGround read the ground from
 * there. The shared frame respects this by leaving row and column 15 free, the pencil by starting
 * its bottom line at x = 1.
 */
#include "glyphs.h"

namespace {
constexpr QRgb kOlive = qRgb(128, 128, 0);
constexpr QRgb kPurple = qRgb(128, 0, 128);
constexpr QRgb kCyan = qRgb(0, 255, 255);
constexpr QRgb kBlack = qRgb(0, 0, 0);
constexpr QRgb kWhite = qRgb(255, 255, 255);
constexpr QRgb kGrey = qRgb(128, 128, 128);
constexpr QRgb kSilver = qRgb(192, 192, 192);
constexpr QRgb kYellow = qRgb(255, 255, 0);
constexpr QRgb kRed = qRgb(255, 0, 0);

QImage blank(QRgb ground) {
  QImage img(16, 16, QImage::Format_RGB32);
  img.fill(ground);
  return img;
}

// Outlines the square from inset to 14 - inset, so inset 2 covers 2 to 12. The top-right and
// bottom-left corners are written in both colours; the last step, i == hi, leaves them topLeft.
void ring(QImage& img, int inset, QRgb topLeft, QRgb bottomRight) {
  const int lo = inset, hi = 14 - inset;
  for (int i = lo; i <= hi; ++i) {
    img.setPixel(i, lo, topLeft);
    img.setPixel(lo, i, topLeft);
    img.setPixel(i, hi, bottomRight);
    img.setPixel(hi, i, bottomRight);
  }
}

// The square frame both port pictures share: 15 pixels wide, cyan outside, black
// inside it, then a raised square.
QImage framedGlyph() {
  QImage img = blank(kOlive);
  for (int y = 3; y <= 11; ++y)
    for (int x = 3; x <= 11; ++x) img.setPixel(x, y, kSilver);
  ring(img, 0, kCyan, kCyan);
  ring(img, 1, kBlack, kBlack);
  ring(img, 2, kWhite, kGrey);
  return img;
}

// The weights add up to 100, so greys keep their value: silver gives 192, cyan 178, red 76.
int luminance(QRgb c) { return (qRed(c) * 30 + qGreen(c) * 59 + qBlue(c) * 11) / 100; }
}  // namespace

QImage PlayGlyph() {
  QImage img = framedGlyph();
  for (int col = 0; col < 4; ++col)
    for (int y = 4 + col; y <= 10 - col; ++y) img.setPixel(6 + col, y, kBlack);
  return img;
}

QImage StopGlyph() {
  QImage img = framedGlyph();
  for (int y = 5; y <= 9; ++y)
    for (int x = 5; x <= 9; ++x) img.setPixel(x, y, kBlack);
  return img;
}

QImage PencilGlyph() {
  QImage img = blank(kPurple);
  // The pencil lies along the diagonal x == y, from (1, 1) to (13, 13).
  for (int x = 0; x < 16; ++x)
    for (int y = 0; y < 15; ++y) {
      const int across = x - y, along = x + y;
      if (along < 2 || along > 27) continue;
      if (std::abs(across) == 2 && along < 22)
        img.setPixel(x, y, kBlack);
      else if (std::abs(across) <= 1) {
        QRgb c = kYellow;
        if (along < 7) c = kRed;
        if (along >= 20) c = kSilver;
        if (along >= 25) c = kBlack;  // the point
        // Narrows the tip: (11, 10), along 21, becomes black outline, while (13, 12), along 25,
        // goes back to the ground colour.
        if (std::abs(across) == 1 && along >= 20) c = along >= 24 ? kPurple : kBlack;
        img.setPixel(x, y, c);
      }
    }
  for (int x = 1; x < 16; x += 2) img.setPixel(x, 15, kGrey);
  return img;
}

QImage DisabledGlyph(const QImage& glyph) {
  const QRgb ground = glyph.pixel(0, glyph.height() - 1);
  QImage out = blank(ground);
  // The ground is ruled out by colour, since purple's luminance of 52 would count as dark.
  auto dark = [&](int x, int y) {
    const QRgb c = glyph.pixel(x, y);
    return c != ground && luminance(c) < 160;
  };
  // The whole shadow goes down before any grey, so that grey wins where they overlap; the bounds
  // keep x + 1 and y + 1 inside the image.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      if (dark(x, y) && x < 15 && y < 15) out.setPixel(x + 1, y + 1, kWhite);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      if (dark(x, y)) out.setPixel(x, y, kGrey);
  return out;
}

namespace {
QPixmap transparentGround(const QImage& img) {
  const QRgb ground = img.pixel(0, img.height() - 1);
  QImage a = img.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) == ground) a.setPixel(x, y, qRgba(0, 0, 0, 0));
  return QPixmap::fromImage(a);
}
}  // namespace

QIcon GlyphIcon(const QImage& glyph) {
  QIcon icon;
  icon.addPixmap(transparentGround(glyph), QIcon::Normal);
  icon.addPixmap(transparentGround(DisabledGlyph(glyph)), QIcon::Disabled);
  return icon;
}
