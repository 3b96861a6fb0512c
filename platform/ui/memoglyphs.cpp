#include "memoglyphs.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace {

// The character shown for a byte: the byte as Latin-1, except where Latin-1 has
// nothing visible. Control bytes (a lone CR or LF among them) show their control
// picture, so that they take room and can be seen, selected and deleted.
QChar DisplayChar(unsigned char byte) {
  if (byte < 0x20) return QChar(0x2400 + byte);
  if (byte == 0x7F) return QChar(0x2421);
  if (byte >= 0x80 && byte < 0xA0) return QChar(0x25AF);  // no glyph in Latin-1
  if (byte == 0xAD) return QChar('-');                     // a soft hyphen is invisible
  return QChar(byte);
}

}  // namespace

// Ascent and descent rounded up each, as the classic platform sizes a text line:
// 13 pixels for the window's 11-pixel font, where Qt's rounding gives 12.
void MemoGlyphs::LoadMetrics(const QFont& font) {
  const QFontMetricsF exact(font);
  ascent_ = static_cast<int>(std::ceil(exact.ascent()));
  lineHeight_ = std::max(1, ascent_ + static_cast<int>(std::ceil(exact.descent())));
}

// A byte whose character the font lacks comes from a fallback font; its glyph is
// kept with that font so that a line can be drawn at the advances the layout
// counted with.
void MemoGlyphs::Load(const QFont& font) {
  const QFontMetrics metrics(font);
  LoadMetrics(font);
  rawFonts_.clear();
  // One layout of all 256 characters, blank-separated so that no two of them
  // shape together, instead of one layout each: this runs at start-up.
  QString all;
  for (int b = 0; b < 256; ++b) {
    if (b > 0) all += QLatin1Char(' ');
    all += DisplayChar(static_cast<unsigned char>(b));
  }
  QTextLayout layout(all, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  for (int b = 0; b < 256; ++b) {
    const QChar ch = DisplayChar(static_cast<unsigned char>(b));
    advances_[size_t(b)] = metrics.horizontalAdvance(ch);
    glyphs_[size_t(b)] = {};
    const QList<QGlyphRun> runs = layout.glyphRuns(2 * b, 1);
    if (runs.isEmpty() || runs.front().glyphIndexes().isEmpty()) continue;
    const QRawFont raw = runs.front().rawFont();
    auto known = std::find(rawFonts_.begin(), rawFonts_.end(), raw);
    if (known == rawFonts_.end()) known = rawFonts_.insert(rawFonts_.end(), raw);
    glyphs_[size_t(b)] = {static_cast<int>(known - rawFonts_.begin()), runs.front().glyphIndexes().front()};
  }
}
