#include "imagecanvas.h"

#include "windowfont.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
uint32_t argb(TColor c) { return 0xFF000000u | c; }

QColor qcolor(TColor c) { return QColor::fromRgb(argb(c)); }

constexpr int kNarrowFill = 8;  // pixels a row

// An image whose rows are an odd number of cache lines apart. At a row length
// of a power of two (4096 bytes for the window's 1024 pixels) every pixel of a
// column falls into the same few cache sets, and a vertical line or a steep
// trace segment costs a cache miss per pixel: the grid's vertical lines alone
// took three times as long as filling the whole chart.
QImage PaddedImage(int width, int height) {
  constexpr qsizetype kLine = 64;
  qsizetype bytesPerLine = (qsizetype(std::max(width, 1)) * 4 + kLine - 1) / kLine * kLine;
  if ((bytesPerLine / kLine) % 2 == 0) bytesPerLine += kLine;
  const size_t bytes = size_t(bytesPerLine) * size_t(std::max(height, 1));
  void* data = std::aligned_alloc(kLine, bytes);
  if (!data) throw std::bad_alloc();
  return QImage(static_cast<uchar*>(data), width, height, bytesPerLine, QImage::Format_RGB32,
                [](void* p) { std::free(p); }, data);
}
}  // namespace

ImageCanvas::ImageCanvas(int width, int height, TColor background, const QFont& font)
    : image_(PaddedImage(width, height)), font_(font), metrics_(font_) {
  // A label's cell holds only the brush and the font colour, as with a bitmap font.
  font_.setStyleStrategy(QFont::NoAntialias);
  metrics_ = QFontMetrics(font_);
  image_.fill(qcolor(background));
}

void ImageCanvas::Resize(int width, int height, TColor background) {
  if (width <= image_.width() && height <= image_.height()) return;
  QImage bigger = PaddedImage(std::max(width, image_.width()), std::max(height, image_.height()));
  bigger.fill(qcolor(background));
  QPainter(&bigger).drawImage(0, 0, image_);
  image_ = std::move(bigger);
}

TColor ImageCanvas::Pixel(int x, int y) const {
  if (!image_.rect().contains(x, y)) return 0;
  return image_.pixel(x, y) & 0xFFFFFFu;
}

QRect ImageCanvas::TakeDirty() {
  const QRect r = dirtyX1_ < dirtyX2_ ? QRect(QPoint(dirtyX1_, dirtyY1_), QPoint(dirtyX2_ - 1, dirtyY2_ - 1)) : QRect();
  dirtyX1_ = dirtyY1_ = dirtyX2_ = dirtyY2_ = 0;
  return r;
}

void ImageCanvas::touch(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  const int left = int(std::max<int64_t>(x1, 0)), top = int(std::max<int64_t>(y1, 0));
  const int right = int(std::min<int64_t>(x2, image_.width())), bottom = int(std::min<int64_t>(y2, image_.height()));
  if (left >= right || top >= bottom) return;
  if (dirtyX1_ >= dirtyX2_) {
    dirtyX1_ = left, dirtyY1_ = top, dirtyX2_ = right, dirtyY2_ = bottom;
    return;
  }
  dirtyX1_ = std::min(dirtyX1_, left);
  dirtyY1_ = std::min(dirtyY1_, top);
  dirtyX2_ = std::max(dirtyX2_, right);
  dirtyY2_ = std::max(dirtyY2_, bottom);
}

void ImageCanvas::fill(int x1, int y1, int x2, int y2, TColor c) {
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, image_.width());
  y2 = std::min(y2, image_.height());
  if (x1 >= x2 || y1 >= y2) return;
  touch(x1, y1, x2, y2);
  // One detach check for the whole fill. A wide fill copies its first row into
  // the others (the chart area is filled at every page); a narrow one, such as
  // the grid's vertical lines, stores its few pixels a row, which costs a
  // fraction of a library call for each row.
  uchar* bits = image_.bits();
  const qsizetype stride = image_.bytesPerLine();
  const uint32_t v = argb(c);
  const int width = x2 - x1;
  if (width <= kNarrowFill) {
    for (int y = y1; y < y2; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(bits + y * stride) + x1;
      for (int x = 0; x < width; ++x) row[x] = v;
    }
    return;
  }
  auto* first = reinterpret_cast<uint32_t*>(bits + y1 * stride) + x1;
  std::fill(first, first + width, v);
  const size_t rowBytes = size_t(width) * sizeof(uint32_t);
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
  touch(std::min(from.x, to.x), std::min(from.y, to.y), int64_t(std::max(from.x, to.x)) + 1,
        int64_t(std::max(from.y, to.y)) + 1);
  uchar* bits = image_.bits();
  const qsizetype stride = image_.bytesPerLine();
  const int w = image_.width(), h = image_.height();
  const auto inside = [w, h](TPoint p) { return p.x >= 0 && p.y >= 0 && p.x < w && p.y < h; };
  if (inside(from) && inside(to)) {
    // Every pixel lies between the two ends, so none needs a check: the trace's
    // segments, a few pixels each, take this way.
    const int dx = std::abs(to.x - from.x), sx = from.x < to.x ? 1 : -1;
    const int dy = -std::abs(to.y - from.y);
    const qsizetype sy = from.y < to.y ? stride : -stride;
    int err = dx + dy;
    int px = from.x;
    uchar* row = bits + from.y * stride;
    uchar* const end = bits + to.y * stride;
    while (px != to.x || row != end) {
      reinterpret_cast<uint32_t*>(row)[px] = v;
      const int e2 = 2 * err;
      if (e2 >= dy) { err += dy; px += sx; }
      if (e2 <= dx) { err += dx; row += sy; }
    }
    return;
  }
  const int64_t dx = std::abs(int64_t(to.x) - from.x), sx = from.x < to.x ? 1 : -1;
  const int64_t dy = -std::abs(int64_t(to.y) - from.y), sy = from.y < to.y ? 1 : -1;
  int64_t err = dx + dy;
  int64_t px = from.x, py = from.y;
  while (px != to.x || py != to.y) {
    if (px >= 0 && py >= 0 && px < w && py < h)
      reinterpret_cast<uint32_t*>(bits + py * stride)[px] = v;
    const int64_t e2 = 2 * err;
    if (e2 >= dy) { err += dy; px += sx; }
    if (e2 <= dx) { err += dx; py += sy; }
  }
}

void ImageCanvas::wideLine(TPoint from, TPoint to) {
  const int64_t half = penWidth_ / 2 + 1;
  touch(std::min(from.x, to.x) - half, std::min(from.y, to.y) - half, std::max(from.x, to.x) + half + 1,
        std::max(from.y, to.y) + half + 1);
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
    touch(x1, y, x2, y2);
    uchar* bits = image_.bits();
    const qsizetype stride = image_.bytesPerLine();
    for (int row = std::max(y, 0); x1 < x2 && row < y2; ++row)
      std::memcpy(reinterpret_cast<uint32_t*>(bits + row * stride) + x1,
                  reinterpret_cast<const uint32_t*>(cell.constScanLine(row - y)) + (x1 - x),
                  size_t(x2 - x1) * sizeof(uint32_t));
  }
  penPos_ = {x + width, y};
}
