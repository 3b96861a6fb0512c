#pragma once
// The incoming-data box's font as it draws: a glyph and an advance for every
// byte, and the height of a text line. Taken once per font; the box lays out
// and paints its bytes at these advances, so what is shown wraps exactly where
// the line count says.
#include <QFont>
#include <QRawFont>
#include <array>
#include <vector>

class MemoGlyphs {
public:
  struct Glyph {
    int font = -1;  // index into the raw fonts; -1: nothing to draw
    quint32 index = 0;
  };

  // The line height and the ascent alone: an empty box needs no more.
  void LoadMetrics(const QFont& font);
  // The metrics, and the glyph and advance of every byte.
  void Load(const QFont& font);

  int LineHeight() const { return lineHeight_; }
  int Ascent() const { return ascent_; }
  const std::array<int, 256>& Advances() const { return advances_; }
  Glyph GlyphOf(unsigned char byte) const { return glyphs_[byte]; }
  const QRawFont& RawFont(int index) const { return rawFonts_[size_t(index)]; }

private:
  std::array<int, 256> advances_{};
  std::array<Glyph, 256> glyphs_{};
  std::vector<QRawFont> rawFonts_;
  int lineHeight_ = 1;
  int ascent_ = 0;
};
