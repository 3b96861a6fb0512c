#pragma once
// The style for the incoming-data box's scroll bar: the application's own, with
// the bar painted a band of rows at a time.
//
// Qt's raster painter hands a fill of more than 95 rows with a gradient to its
// thread pool and waits for it; the bar's groove is such a fill, and the box
// repaints its bar ten times a second while data arrives. Waking the pool cost
// more than the fill. Each band is painted under a clip of fewer rows, which Qt
// fills on the painting thread; clipping leaves every pixel as it was.
#include <QProxyStyle>

class BandedScrollBarStyle : public QProxyStyle {
public:
  static constexpr int kBandRows = 64;

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override;

  // One for the process, owned by the application.
  static QStyle* Instance();
};
