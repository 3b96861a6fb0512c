#pragma once
// Which pixels of a picture differ from an earlier one: what a repaint has to
// cover at least.
#include <QImage>
#include <QRegion>

// The pixels that differ, as runs along the rows.
inline QRegion ChangedPixels(const QImage& before, const QImage& after) {
  QRegion changed;
  for (int y = 0; y < after.height(); ++y)
    for (int x = 0; x < after.width(); ++x) {
      if (before.pixel(x, y) == after.pixel(x, y)) continue;
      int end = x + 1;
      while (end < after.width() && before.pixel(end, y) != after.pixel(end, y)) ++end;
      changed += QRect(x, y, end - x, 1);
      x = end;
    }
  return changed;
}
