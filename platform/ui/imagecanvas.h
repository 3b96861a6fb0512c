#pragma once
// The canvas as an off-screen image the size of the window's client area. The
// window paints the image on every repaint, so the chart survives being covered.
//
// One-pixel lines are rasterised straight into the image's pixels: the plotter
// draws thousands of short segments per page, and a general painter costs about
// ten times as much for each.
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <map>
#include <tuple>

#include "canvas.h"

class ImageCanvas : public TCanvas {
public:
  ImageCanvas(int width, int height, TColor background, const QFont& font);

  void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
  void LineTo(int32_t x, int32_t y) override;
  void TextOut(int32_t x, int32_t y, const std::string& text) override;

  int TextWidth(const std::string& text) const;
  int LineHeight() const;

  const QImage& image() const { return image_; }
  TColor Pixel(int x, int y) const;
  void Resize(int width, int height, TColor background);

private:
  void fill(int x1, int y1, int x2, int y2, TColor c);  // x2, y2 exclusive
  void plot(int x, int y, uint32_t argb);
  void thinLine(TPoint from, TPoint to);
  void wideLine(TPoint from, TPoint to);
  const QImage& textCell(const std::string& text);

  struct CellKey {
    std::string text;
    TColor font, brush;
    bool operator<(const CellKey& o) const { return std::tie(text, font, brush) < std::tie(o.text, o.font, o.brush); }
  };

  QImage image_;
  QFont font_;
  QFontMetrics metrics_;
  std::map<CellKey, QImage> cells_;
};
