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
#include <QRect>
#include <QRegion>
#include <algorithm>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "canvas.h"

class ImageCanvas : public TCanvas {
public:
  ImageCanvas(int width, int height, TColor background, const QFont& font);

  void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
  void LineTo(int32_t x, int32_t y) override;
  void TextOut(int32_t x, int32_t y, const std::string& text) override;

  int TextWidth(const std::string& text) const;
  int LineHeight() const;

  const QImage& image() const {
    settle();
    return image_;
  }
  TColor Pixel(int x, int y) const;
  void Resize(int width, int height, TColor background);

  // The part of the image drawn since the last call: a box round what was drawn
  // over, and apart from it a few boxes round the pixels that changed elsewhere;
  // empty when nothing was drawn. The window shows that part and no more.
  QRegion TakeDirty();
  // The same part, left for TakeDirty to take. The box drawn over so far lets
  // the trace that follows skip looking at what its pixels held.
  QRegion Dirty() const;

private:
  struct Span {
    int x1, y1, x2, y2;  // x2, y2 exclusive, inside the image
    uint32_t argb;
    bool operator==(const Span&) const = default;
  };
  // A write since the list of fills was laid (see laid_): a segment, from
  // (x1, y1) towards (x2, y2) with the end left out, or a box, x2 and y2
  // exclusive; neither clipped.
  struct Written {
    int32_t x1, y1, x2, y2;
    bool segment;
  };

  // The pixels, no longer shared with a copy.
  uchar* writable() { return image_.isDetached() ? bits_ : ownCopy(); }
  uchar* ownCopy();
  void adopt(QImage image);
  void fill(int x1, int y1, int x2, int y2, TColor c);  // x2, y2 exclusive
  void fillNow(const Span& s);
  void settle() const {
    if (!pending_.empty()) const_cast<ImageCanvas*>(this)->settleRows();
  }
  void settleRows();
  void layRows(const std::vector<Span>& spans);
  bool restoreRows(const std::vector<Span>& spans);
  // The box round the pixels set back, edges inclusive; empty while x1 > x2.
  struct Bounds {
    int x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
    void add(int left, int top, int right, int bottom) {
      x1 = std::min(x1, left), y1 = std::min(y1, top), x2 = std::max(x2, right), y2 = std::max(y2, bottom);
    }
  };
  void restoreBox(const Written& box, Bounds& restored);
  void restoreSegment(const Written& segment, Bounds& restored);
  // On every segment of a trace: room is made ahead (see wroteWhenFull).
  void wrote(const Written& w) {
    if (laid_.spans.empty()) return;  // nothing to set back to
    if (writtenCount_ < written_.size()) [[likely]]
      written_[writtenCount_++] = w;
    else
      wroteWhenFull(w);
  }
  void wroteWhenFull(const Written& w);
  void wroteBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { wrote({x1, y1, x2, y2, false}); }
  void wroteSegment(TPoint from, TPoint to) { wrote({from.x, from.y, to.x, to.y, true}); }
  void forgetLaidRows() {
    laid_.spans.clear();
    writtenCount_ = 0;
  }
  void touch(int64_t x1, int64_t y1, int64_t x2, int64_t y2);  // x2, y2 exclusive; clipped
  // For pixels found changed one by one: outside the dirty box they get a box
  // of their own (see strays_).
  void touchChanged(int64_t x1, int64_t y1, int64_t x2, int64_t y2);
  void thinLine(TPoint from, TPoint to);
  void wideLine(TPoint from, TPoint to);
  const QImage& textCell(const std::string& text);

  struct CellKey {
    std::string text;
    TColor font, brush;
    bool operator<(const CellKey& o) const { return std::tie(text, font, brush) < std::tie(o.text, o.font, o.brush); }
  };

  QFont font_;
  QFontMetrics metrics_;
  QImage image_;
  // The image's measures and pixels, kept apart: Qt's accessors are calls, and
  // every segment of a trace needs them. Set by adopt().
  int width_ = 0, height_ = 0;
  qsizetype stride_ = 0;
  uchar* bits_ = nullptr;
  std::map<CellKey, QImage> cells_;
  // Large fills and whatever follows them wait here until anything else is
  // drawn or the pixels are looked at, and are then laid down row by row (see
  // settleRows). Empty while a trace is drawn.
  std::vector<Span> pending_;
  // The dirty box as edges, x2 and y2 exclusive; x1 >= x2 when empty. Kept as
  // plain numbers: every segment of a trace widens it.
  int dirtyX1_ = 0, dirtyY1_ = 0, dirtyX2_ = 0, dirtyY2_ = 0;
  // Changed pixels away from the dirty box, such as the few new ones of a trace
  // that runs on right of the chart over its own earlier colour. Widening the
  // box to them would repaint the controls between the chart and them at every
  // page. A segment that joins the last box widens it.
  std::vector<QRect> strays_;

  // The list of fills laid last, as the grid is at every page, and the pixels
  // it left where it reached. Every write since is in written_. When the same
  // list comes again, laying it would give the pixels it reaches the same
  // values and leave the others: so only the pixels written since are set back
  // (the page's trace and labels) in place of the whole chart. Anything that
  // writes otherwise (a wide line, a new image) forgets the list.
  // Rows between two span edges are alike, so one row per band is kept: a few
  // dozen rows that stay in the cache, where a copy of the whole chart would not.
  struct LaidRows {
    std::vector<Span> spans;        // empty: nothing to reuse
    std::vector<int32_t> bandOfRow;  // per row of the image; -1 where no span reaches
    std::vector<uint32_t> rows;      // a row per band, the image's width; 0 where no span reaches
  };
  static constexpr size_t kMostWritten = 1 << 16;
  LaidRows laid_;
  std::vector<Written> written_;  // the first writtenCount_ are in use
  size_t writtenCount_ = 0;
};
