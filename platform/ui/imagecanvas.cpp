#include "imagecanvas.h"

#include "windowfont.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
uint32_t argb(TColor c) { return 0xFF000000u | c; }

QColor qcolor(TColor c) { return QColor::fromRgb(argb(c)); }

constexpr int kNarrowFill = 8;     // pixels a row
constexpr int kShortSegment = 64;  // pixels each way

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

// Bresenham from (x0, y0) towards (x1, y1), the end left out, both ends inside
// the image: `visit(pixel, y, x)` for each pixel, the rows walked by their
// addresses (asking for a row's address per pixel cost a sixth of a trace).
template <typename Visit>
void WalkInside(uchar* bits, qsizetype stride, int x0, int y0, int x1, int y1, Visit visit) {
  const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  const qsizetype rowStep = y0 < y1 ? stride : -stride;
  int err = dx + dy;
  int px = x0, py = y0;
  uchar* row = bits + y0 * stride;
  while (px != x1 || py != y1) {
    visit(reinterpret_cast<uint32_t*>(row)[px], py, px);
    const int e2 = 2 * err;
    if (e2 >= dy) { err += dy; px += sx; }
    if (e2 <= dx) { err += dx; py += sy; row += rowStep; }
  }
}

// The same walk for ends anywhere: `visit(x, y)` for each pixel inside a
// width by height image, the others passed over.
template <typename Visit>
void WalkClipped(int x0, int y0, int x1, int y1, int width, int height, Visit visit) {
  const int64_t dx = std::abs(int64_t(x1) - x0), sx = x0 < x1 ? 1 : -1;
  const int64_t dy = -std::abs(int64_t(y1) - y0), sy = y0 < y1 ? 1 : -1;
  int64_t err = dx + dy;
  int64_t px = x0, py = y0;
  while (px != x1 || py != y1) {
    if (px >= 0 && py >= 0 && px < width && py < height) visit(int(px), int(py));
    const int64_t e2 = 2 * err;
    if (e2 >= dy) { err += dy; px += sx; }
    if (e2 <= dx) { err += dx; py += sy; }
  }
}

// A segment in the pen's colour, both ends inside the image; with `Compare`,
// whether any pixel took a new value.
template <bool Compare>
bool SegmentInside(uchar* bits, qsizetype stride, int x0, int y0, int x1, int y1, uint32_t v) {
  bool changed = false;
  WalkInside(bits, stride, x0, y0, x1, y1, [&](uint32_t& pixel, int, int) {
    if constexpr (Compare) changed |= pixel != v;
    pixel = v;
  });
  return changed;
}
}  // namespace

ImageCanvas::ImageCanvas(int width, int height, TColor background, const QFont& font)
    : font_(font), metrics_(font_) {
  adopt(PaddedImage(width, height));
  // A label's cell holds only the brush and the font colour, as with a bitmap font.
  font_.setStyleStrategy(QFont::NoAntialias);
  metrics_ = QFontMetrics(font_);
  image_.fill(qcolor(background));
}

void ImageCanvas::Resize(int width, int height, TColor background) {
  if (width <= width_ && height <= height_) return;
  settle();
  forgetLaidRows();
  QImage bigger = PaddedImage(std::max(width, width_), std::max(height, height_));
  bigger.fill(qcolor(background));
  QPainter(&bigger).drawImage(0, 0, image_);
  adopt(std::move(bigger));
}

// A copy of the picture handed out shares its pixels until either side writes.
// Qt would give the canvas a copy of its own at Qt's row length; the canvas
// makes its own copy instead, so that its rows keep their spacing. While nobody
// shares them the pixels stay where they are, and their address is kept: asking
// the image for it on every segment of a trace cost a sixth of the trace. (So
// the image's cache key stays as it is while the canvas draws; nothing here
// keeps a cache by it.)
uchar* ImageCanvas::ownCopy() {
  QImage own = PaddedImage(width_, height_);
  for (int y = 0; y < height_; ++y)
    std::memcpy(own.scanLine(y), image_.constScanLine(y), size_t(width_) * sizeof(uint32_t));
  adopt(std::move(own));
  return bits_;
}

void ImageCanvas::adopt(QImage image) {
  image_ = std::move(image);
  width_ = image_.width();
  height_ = image_.height();
  stride_ = image_.bytesPerLine();
  bits_ = image_.bits();
}

TColor ImageCanvas::Pixel(int x, int y) const {
  settle();
  if (!image_.rect().contains(x, y)) return 0;
  return image_.pixel(x, y) & 0xFFFFFFu;
}

QRegion ImageCanvas::Dirty() const {
  settle();
  QRegion r;
  if (dirtyX1_ < dirtyX2_) r = QRect(QPoint(dirtyX1_, dirtyY1_), QPoint(dirtyX2_ - 1, dirtyY2_ - 1));
  for (const QRect& stray : strays_) r += stray;
  return r;
}

QRegion ImageCanvas::TakeDirty() {
  const QRegion r = Dirty();
  dirtyX1_ = dirtyY1_ = dirtyX2_ = dirtyY2_ = 0;
  strays_.clear();
  return r;
}

constexpr size_t kMostStrays = 16;

void ImageCanvas::touchChanged(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  if (dirtyX1_ >= dirtyX2_) return touch(x1, y1, x2, y2);
  const QRect box(QPoint(int(std::max<int64_t>(x1, 0)), int(std::max<int64_t>(y1, 0))),
                  QPoint(int(std::min<int64_t>(x2, width_)) - 1, int(std::min<int64_t>(y2, height_)) - 1));
  if (box.isEmpty()) return;
  const QRect dirty(QPoint(dirtyX1_, dirtyY1_), QPoint(dirtyX2_ - 1, dirtyY2_ - 1));
  if (dirty.intersects(box)) return touch(x1, y1, x2, y2);
  if (!strays_.empty() && strays_.back().intersects(box)) {
    strays_.back() |= box;
    return;
  }
  if (strays_.size() == kMostStrays) {
    // Many scattered changes: one box round them all keeps the region simple.
    QRect all = box;
    for (const QRect& stray : strays_) all |= stray;
    strays_.assign(1, all);
    return;
  }
  strays_.push_back(box);
}

void ImageCanvas::touch(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  const int left = int(std::max<int64_t>(x1, 0)), top = int(std::max<int64_t>(y1, 0));
  const int right = int(std::min<int64_t>(x2, width_)), bottom = int(std::min<int64_t>(y2, height_));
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

// The grid is a large fill with lines across it, drawn one after the other;
// drawn as they come, its sixteen vertical lines alone cost a third of the
// fill, a store for each of their 10,736 pixels. So a large fill, and every
// fill after it, waits in a list that is laid down when anything else comes,
// band of alike rows by band (see settleRows).
constexpr int kPendingArea = 64 * 64;

void ImageCanvas::fill(int x1, int y1, int x2, int y2, TColor c) {
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, width_);
  y2 = std::min(y2, height_);
  if (x1 >= x2 || y1 >= y2) return;
  const Span span{x1, y1, x2, y2, argb(c)};
  if (pending_.empty() && int64_t(x2 - x1) * (y2 - y1) < kPendingArea) {
    fillNow(span);
    return;
  }
  pending_.push_back(span);  // its box is touched when it is laid
}

// A narrow fill, such as a level step of the trace, stores its few pixels a row
// and notes whether it changed any; a wide one copies its first row into the
// others.
void ImageCanvas::fillNow(const Span& s) {
  wroteBox(s.x1, s.y1, s.x2, s.y2);
  uchar* bits = writable();
  const qsizetype stride = stride_;
  const int width = s.x2 - s.x1;
  if (width <= kNarrowFill) {
    const bool known = s.x1 >= dirtyX1_ && s.y1 >= dirtyY1_ && s.x2 <= dirtyX2_ && s.y2 <= dirtyY2_;
    bool changed = false;
    for (int y = s.y1; y < s.y2; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(bits + y * stride) + s.x1;
      for (int x = 0; x < width; ++x) {
        changed |= !known && row[x] != s.argb;
        row[x] = s.argb;
      }
    }
    if (changed) touchChanged(s.x1, s.y1, s.x2, s.y2);
    return;
  }
  touch(s.x1, s.y1, s.x2, s.y2);
  auto* first = reinterpret_cast<uint32_t*>(bits + s.y1 * stride) + s.x1;
  std::fill(first, first + width, s.argb);
  const size_t rowBytes = size_t(width) * sizeof(uint32_t);
  for (int y = s.y1 + 1; y < s.y2; ++y)
    std::memcpy(reinterpret_cast<uint32_t*>(bits + y * stride) + s.x1, first, rowBytes);
}

// Rows between two span edges are alike: the first row of each such band is
// laid down span by span, in the order the spans were given, so that later ones
// cover earlier ones as they would have; the rest of the band is copied from it
// where the spans reach. A wide span is copied from a row of its colour made once.
void ImageCanvas::settleRows() {
  std::vector<Span> spans;
  spans.swap(pending_);
  if (!restoreRows(spans)) layRows(spans);
}

void ImageCanvas::layRows(const std::vector<Span>& spans) {
  std::vector<int> edges;
  int widest = 0;
  for (const Span& s : spans) {
    edges.push_back(s.y1);
    edges.push_back(s.y2);
    widest = std::max(widest, s.x2 - s.x1);
    touch(s.x1, s.y1, s.x2, s.y2);
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

  std::vector<std::vector<uint32_t>> colourRows;
  const auto colourRow = [&](uint32_t argb) -> const uint32_t* {
    for (const auto& r : colourRows)
      if (r.front() == argb) return r.data();
    return colourRows.emplace_back(size_t(widest), argb).data();
  };

  laid_.spans = spans;
  writtenCount_ = 0;
  struct Band {
    int top, bottom;
    std::vector<std::pair<int, int>> reach;
  };
  std::vector<Band> bandsLaid;
  uchar* bits = writable();
  std::vector<std::pair<int, int>> reach;  // the band's covered columns, merged
  for (size_t e = 0; e + 1 < edges.size(); ++e) {
    const int top = edges[e], bottom = edges[e + 1];
    uint32_t* first = reinterpret_cast<uint32_t*>(bits + top * stride_);
    reach.clear();
    for (const Span& s : spans) {
      if (s.y1 > top || s.y2 <= top) continue;
      if (s.x2 - s.x1 > kNarrowFill)
        std::memcpy(first + s.x1, colourRow(s.argb), size_t(s.x2 - s.x1) * sizeof(uint32_t));
      else
        for (int x = s.x1; x < s.x2; ++x) first[x] = s.argb;
      reach.emplace_back(s.x1, s.x2);
    }
    if (reach.empty()) continue;
    std::sort(reach.begin(), reach.end());
    size_t merged = 0;
    for (size_t i = 1; i < reach.size(); ++i) {
      if (reach[i].first <= reach[merged].second)
        reach[merged].second = std::max(reach[merged].second, reach[i].second);
      else
        reach[++merged] = reach[i];
    }
    reach.resize(merged + 1);
    for (int y = top + 1; y < bottom; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(bits + y * stride_);
      for (const auto& [from, to] : reach) std::memcpy(row + from, first + from, size_t(to - from) * sizeof(uint32_t));
    }
    bandsLaid.push_back({top, bottom, reach});
  }
  // What the list left where it reached, kept for the next time it comes.
  laid_.bandOfRow.assign(size_t(height_), -1);
  laid_.rows.assign(bandsLaid.size() * size_t(width_), 0);
  for (size_t b = 0; b < bandsLaid.size(); ++b) {
    const Band& band = bandsLaid[b];
    std::fill(laid_.bandOfRow.begin() + band.top, laid_.bandOfRow.begin() + band.bottom, int32_t(b));
    const uint32_t* row = reinterpret_cast<const uint32_t*>(bits + band.top * stride_);
    uint32_t* kept = laid_.rows.data() + b * size_t(width_);
    for (const auto& [from, to] : band.reach) std::memcpy(kept + from, row + from, size_t(to - from) * sizeof(uint32_t));
  }
}

void ImageCanvas::wroteWhenFull(const Written& w) {
  if (writtenCount_ >= kMostWritten) return forgetLaidRows();
  written_.resize(std::max<size_t>(4096, written_.size() * 2));
  written_[writtenCount_++] = w;
}

// The same list as laid last: only what was written since is set back.
bool ImageCanvas::restoreRows(const std::vector<Span>& spans) {
  if (laid_.spans.empty() || spans != laid_.spans) return false;
  writable();
  Bounds restored;
  for (size_t i = 0; i < writtenCount_; ++i)
    written_[i].segment ? restoreSegment(written_[i], restored) : restoreBox(written_[i], restored);
  writtenCount_ = 0;
  if (restored.x1 <= restored.x2) touch(restored.x1, restored.y1, int64_t(restored.x2) + 1, int64_t(restored.y2) + 1);
  return true;
}

void ImageCanvas::restoreBox(const Written& box, Bounds& restoredBox) {
  const int x1 = std::max(box.x1, 0), x2 = std::min(box.x2, width_);
  const int y1 = std::max(box.y1, 0), y2 = std::min(box.y2, height_);
  bool restored = false;
  for (int y = y1; x1 < x2 && y < y2; ++y) {
    const int32_t band = laid_.bandOfRow[size_t(y)];
    if (band < 0) continue;
    uint32_t* row = reinterpret_cast<uint32_t*>(bits_ + y * stride_);
    const uint32_t* kept = laid_.rows.data() + size_t(band) * size_t(width_);
    for (int x = x1; x < x2; ++x)
      if (const uint32_t v = kept[x]) {
        row[x] = v;
        restored = true;
      }
  }
  if (restored) restoredBox.add(x1, y1, x2 - 1, y2 - 1);
}

// The segment's pixels again, as thinLine walks them, each set back where the
// list reached it.
void ImageCanvas::restoreSegment(const Written& segment, Bounds& restoredBox) {
  const int x0 = segment.x1, y0 = segment.y1, x1 = segment.x2, y1 = segment.y2;
  const int32_t* bandOfRow = laid_.bandOfRow.data();
  const uint32_t* kept = laid_.rows.data();
  const size_t width = size_t(width_);
  bool restored = false;
  const auto setBack = [&](uint32_t& pixel, int y, int x) {
    if (const int32_t band = bandOfRow[y]; band >= 0)
      if (const uint32_t v = kept[size_t(band) * width + size_t(x)]) {
        pixel = v;
        restored = true;
      }
  };
  if (x0 >= 0 && y0 >= 0 && x1 >= 0 && y1 >= 0 && x0 < width_ && x1 < width_ && y0 < height_ && y1 < height_)
    WalkInside(bits_, stride_, x0, y0, x1, y1, setBack);
  else
    WalkClipped(x0, y0, x1, y1, width_, height_,
                [&](int x, int y) { setBack(reinterpret_cast<uint32_t*>(bits_ + y * stride_)[x], y, x); });
  if (restored)  // clipped to the image, as touch() would clip it
    restoredBox.add(std::max(std::min(x0, x1), 0), std::max(std::min(y0, y1), 0), std::min(std::max(x0, x1), width_ - 1),
                    std::min(std::max(y0, y1), height_ - 1));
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
  const int32_t fromX = penPos_.x, fromY = penPos_.y;
  // The way of nearly every segment of a trace on a fresh chart: short, inside
  // the part already drawn over, nothing waiting.
  if (penWidth_ <= 1 && pending_.empty() && std::abs(int64_t(x) - fromX) < kShortSegment &&
      std::abs(int64_t(y) - fromY) < kShortSegment && std::min(x, fromX) >= dirtyX1_ &&
      std::min(y, fromY) >= dirtyY1_ && std::max(x, fromX) < dirtyX2_ && std::max(y, fromY) < dirtyY2_) {
    wroteSegment({fromX, fromY}, {x, y});
    SegmentInside<false>(writable(), stride_, fromX, fromY, x, y, argb(penColor_));
    // Both halves in one store: the next segment reads the position back whole,
    // and a read of two halves stored apart waits until both have left the core.
    if constexpr (std::endian::native == std::endian::little)
      penPos_ = std::bit_cast<TPoint>(uint64_t(uint32_t(x)) | uint64_t(uint32_t(y)) << 32);
    else
      penPos_ = {x, y};
    return;
  }
  const TPoint from{fromX, fromY};
  const TPoint to{x, y};
  if (penWidth_ <= 1)
    thinLine(from, to);
  else
    wideLine(from, to);
  penPos_ = to;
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
  settle();
  wroteSegment(from, to);
  uchar* bits = writable();
  const qsizetype stride = stride_;
  const int w = width_, h = height_;
  const auto inside = [w, h](TPoint p) { return p.x >= 0 && p.y >= 0 && p.x < w && p.y < h; };
  // A trace that runs on right of the chart is never wiped there, so after a
  // while most of its segments colour nothing new; those leave the dirty box
  // alone, and the controls over that part of the window are not repainted.
  // Inside the box, as on a fresh chart, there is nothing to find out.
  bool changed = false;
  if (inside(from) && inside(to)) {
    // Every pixel lies between the two ends, so none needs a check: the trace's
    // segments, a few pixels each, take this way.
    const TPoint low{std::min(from.x, to.x), std::min(from.y, to.y)};
    const TPoint high{std::max(from.x, to.x), std::max(from.y, to.y)};
    if (low.x >= dirtyX1_ && low.y >= dirtyY1_ && high.x < dirtyX2_ && high.y < dirtyY2_) {
      SegmentInside<false>(bits, stride, from.x, from.y, to.x, to.y, v);
      return;
    }
    changed = SegmentInside<true>(bits, stride, from.x, from.y, to.x, to.y, v);
  } else {
    WalkClipped(from.x, from.y, to.x, to.y, w, h, [&](int x, int y) {
      uint32_t& pixel = reinterpret_cast<uint32_t*>(bits + y * stride)[x];
      changed |= pixel != v;
      pixel = v;
    });
  }
  if (changed)
    touchChanged(std::min(from.x, to.x), std::min(from.y, to.y), int64_t(std::max(from.x, to.x)) + 1,
                 int64_t(std::max(from.y, to.y)) + 1);
}

void ImageCanvas::wideLine(TPoint from, TPoint to) {
  settle();
  forgetLaidRows();  // Qt's painter writes where it will
  const int64_t half = penWidth_ / 2 + 1;
  touch(std::min(from.x, to.x) - half, std::min(from.y, to.y) - half, std::max(from.x, to.x) + half + 1,
        std::max(from.y, to.y) + half + 1);
  writable();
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
    const int x1 = std::max(x, 0), x2 = std::min(x + width, width_);
    const int y2 = std::min(y + cell.height(), height_);
    settle();
    touch(x1, y, x2, y2);
    wroteBox(x1, y, x2, y2);
    uchar* bits = writable();
    const qsizetype stride = stride_;
    for (int row = std::max(y, 0); x1 < x2 && row < y2; ++row)
      std::memcpy(reinterpret_cast<uint32_t*>(bits + row * stride) + x1,
                  reinterpret_cast<const uint32_t*>(cell.constScanLine(row - y)) + (x1 - x),
                  size_t(x2 - x1) * sizeof(uint32_t));
  }
  penPos_ = {x + width, y};
}
