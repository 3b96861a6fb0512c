#include "windowfont.h"

#include <QFontDatabase>
#include <QStringList>

QFont WindowFont() {
  const QStringList families = QFontDatabase::families();
  QString family = "MS Sans Serif";
  if (!families.contains(family)) {
    family = "sans-serif";
    for (const char* f : {"Liberation Sans", "Arial", "DejaVu Sans"})
      if (families.contains(f)) {
        family = f;
        break;
      }
  }
  QFont font(family);
  // Character height 11 pixels; Liberation Sans (metric-compatible with Arial)
  // comes closest to the widths the layout was made for. Its glyphs fit in 12
  // pixels; the canvas and the labels give a text line 13 (kTextLineHeight).
  font.setPixelSize(11);
  return font;
}
