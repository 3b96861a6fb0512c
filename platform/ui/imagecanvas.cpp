#include "imagecanvas.h"

#include "windowfont.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
uint32_t argb(TColor c) { return 0xFF000000u | c; }
QColor qcolor(TColor c) { return QColor::fromRgb(argb(c)); }
}  // namespace

ImageCanvas::ImageCanvas(int width, int height, TColor background, const QFont& font)
    : image_(width, height, QImage::Format_RGB32), font_(font), metrics_(font_) {
  // A label's cell holds only the brush and the font colour, as with a bitmap font.
  font_.setStyleStrategy(QFont::NoAntialias);
  metrics_ = QFontMetrics(font_);
  image_.fill(qcolor(background));
}

void ImageCanvas::Resize(int width, int height, TColor background) {
  if (width <= image_.width() && height <= image_.height()) return;
  QImage bigger(std::max(width, image_.width()), std::max(height, image_.height()),
                QImage::Format_RGB32);
  bigger.fill(qcolor(background));
  QPainter(&bigger).drawImage(0, 0, image_);
  image_ = std::move(bigger);
}

TColor ImageCanvas::Pixel(int x, int y) const {
  if (!image_.rect().contains(x, y)) return 0;
  return image_.pixel(x, y) & 0xFFFFFFu;
}

void ImageCanvas::fill(int x1, int y1, int x2, int y2, TColor c) {
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, image_.width());
  y2 = std::min(y2, image_.height());
  if (x1 >= x2 || y1 >= y2) return;
  // One detach check for the whole fill, and the first row copied into the
  // others: the chart area is filled at every page.
  uchar* bits = image_.bits();
  const qsizetype stride = image_.bytesPerLine();
  auto* first = reinterpret_cast<uint32_t*>(bits + y1 * stride) + x1;
  std::fill(first, first + (x2 - x1), argb(c));
  const size_t rowBytes = size_t(x2 - x1) * sizeof(uint32_t);
  for (int y = y1 + 1; y < y2; ++y)
    std::memcpy(reinterpret_cast<uint32_t*>(bits + y * stride) + x1, first, rowBytes);
}

void ImageCanvas::Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  fill(x1, y1, x2, y2, brushColor_);
  const int w = std::max(1, penWidth_);
  fill(x1, y1, x2, y1 + w, penColor_);
  fill(x1, y2 - w, x2, y2, penColor_);
  fill(x1, y1, x1 + w, y2, penColor_);
  fill(x2 - w, y1, x2, y2, penColor_);
}

void ImageCanvas::LineTo(int32_t x, int32_t y) {
  const TPoint from = penPos_;
  const TPoint to{x, y};
  if (penWidth_ <= 1)
    thinLine(from, to);
  else
    wideLine(from, to);
  penPos_ = to;
}

void ImageCanvas::plot(int x, int y, uint32_t v) {
  if (static_cast<unsigned>(x) < static_cast<unsigned>(image_.width()) &&
      static_cast<unsigned>(y) < static_cast<unsigned>(image_.height()))
    reinterpret_cast<uint32_t*>(image_.scanLine(y))[x] = v;
}

// Bresenham from `from` towards `to`, the end point itself left out.
void ImageCanvas::thinLine(TPoint from, TPoint to) {
  if (from == to) return;
  const uint32_t v = argb(penColor_);
  if (from.y == to.y) {
    if (from.x < to.x)
      fill(from.x, from.y, to.x, from.y + 1, penColor_);
    else
      fill(to.x + 1, from.y, from.x + 1, from.y + 1, penColor_);
    return;
  }
  if (from.x == to.x) {
    if (from.y < to.y)
      fill(from.x, from.y, from.x + 1, to.y, penColor_);
    else
      fill(from.x, to.y + 1, from.x + 1, from.y + 1, penColor_);
    return;
  }
  const int64_t dx = std::abs(int64_t(to.x) - from.x), sx = from.x < to.x ? 1 : -1;
  const int64_t dy = -std::abs(int64_t(to.y) - from.y), sy = from.y < to.y ? 1 : -1;
  int64_t err = dx + dy;
  int64_t px = from.x, py = from.y;
  const int w = image_.width(), h = image_.height();
  uchar* bits = image_.bits();
  const qsizetype stride = image_.bytesPerLine();
  while (px != to.x || py != to.y) {
    if (px >= 0 && py >= 0 && px < w && py < h)
      reinterpret_cast<uint32_t*>(bits + py * stride)[px] = v;
    const int64_t e2 = 2 * err;
    if (e2 >= dy) { err += dy; px += sx; }
    if (e2 <= dx) { err += dx; py += sy; }
  }
}

void ImageCanvas::wideLine(TPoint from, TPoint to) {
  QPainter p(&image_);
  p.setPen(QPen(qcolor(penColor_), penWidth_, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(from.x, from.y, to.x, to.y);
}

int ImageCanvas::TextWidth(const std::string& text) const {
  return metrics_.horizontalAdvance(QString::fromLatin1(text.data(), qsizetype(text.size())));
}

int ImageCanvas::LineHeight() const { return std::max(kTextLineHeight, metrics_.height()); }

// A label's cell is drawn once per text and colours and then copied: the grid
// writes the same eight labels at every page, and shaping text costs far more
// than copying a few hundred pixels. The characters are clipped to their cell, so
// the copy is exact.
const QImage& ImageCanvas::textCell(const std::string& text) {
  const CellKey key{text, fontColor_, brushColor_};
  auto it = cells_.find(key);
  if (it != cells_.end()) return it->second;
  if (cells_.size() > 256) cells_.clear();
  const QString s = QString::fromLatin1(text.data(), qsizetype(text.size()));
  QImage cell(TextWidth(text), LineHeight(), QImage::Format_RGB32);
  cell.fill(qcolor(brushColor_));
  {
    QPainter p(&cell);
    p.setFont(font_);
    p.setPen(qcolor(fontColor_));
    p.drawText(0, metrics_.ascent(), s);
  }
  return cells_.emplace(key, std::move(cell)).first->second;
}

void ImageCanvas::TextOut(int32_t x, int32_t y, const std::string& text) {
  const int width = text.empty() ? 0 : textCell(text).width();
  if (width > 0) {
    const QImage& cell = textCell(text);
    const int x1 = std::max(x, 0), x2 = std::min(x + width, image_.width());
    const int y2 = std::min(y + cell.height(), image_.height());
    uchar* bits = image_.bits();
    const qsizetype stride = image_.bytesPerLine();
    for (int row = std::max(y, 0); x1 < x2 && row < y2; ++row)
      std::memcpy(reinterpret_cast<uint32_t*>(bits + row * stride) + x1,
                  reinterpret_cast<const uint32_t*>(cell.constScanLine(row - y)) + (x1 - x),
                  size_t(x2 - x1) * sizeof(uint32_t));
  }
  penPos_ = {x + width, y};
}
