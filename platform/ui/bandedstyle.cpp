/*
 * Paints a tall scroll bar by repeating the whole base drawing once per band, clipped to that
 * band.
 */
#include "bandedstyle.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>

void BandedScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                              QPainter* painter, const QWidget* widget) const {
  const QRect all = option->rect;
  if (control != CC_ScrollBar || all.height() <= kBandRows)
    return QProxyStyle::drawComplexControl(control, option, painter, widget);
  for (int top = all.top(); top <= all.bottom(); top += kBandRows) {
    painter->save();
    // Intersecting keeps a clip the caller has set; a 150-row bar takes three passes, at offsets
    // 0, 64 and 128.
    painter->setClipRect(QRect(all.left(), top, all.width(), kBandRows), Qt::IntersectClip);
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    painter->restore();
  }
}

QStyle* BandedScrollBarStyle::Instance() {
  static QPointer<QStyle> style;
  // The QPointer goes null when the application deletes the style, so a later call makes a new
  // one.
  if (!style) style = new BandedScrollBarStyle;
  style->setParent(qApp);
  return style;
}
