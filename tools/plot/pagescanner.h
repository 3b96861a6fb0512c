#pragma once
// The pages of a data line, found without drawing: the same walk over the bytes
// as the plot action's (sync codes, start point, the scale passing over bytes,
// six slots to a page), reporting each move and line the plotter would draw and
// each plotted point. It is what lets the tool count, index and export pages at
// the speed of reading, and the tests hold it to the plotter's own moves.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "codescale.h"
#include "pagelayout.h"

namespace plotscan {

using namespace pagelayout;

// One plotted point: a sample as drawn, where its line ends (for the line's
// start point, where the pen is moved to).
struct Point {
  int32_t x = 0;
  int32_t y = 0;
  int32_t panelY = 0;   // 0 upper panel, 350 lower
  int32_t sweepX = 0;   // 0, 300 or 600
  int32_t linePos = 0;  // position of the sample's byte in its line, from 1
  uint8_t code = 0;
  bool sweepStart = false;  // the first point of a sweep

  int slot() const { return 1 + sweepX / kSweepStep + (panelY == 0 ? 0 : 3); }
  int32_t column() const { return x - kLeftEdge - sweepX; }
};

// A sink takes:
//   void Move(int32_t x, int32_t y);   void Line(int32_t x, int32_t y);
//   void Plotted(const Point&);        void PassedOver(int32_t bytes);
// Move and Line come in the plotter's order; Plotted follows the call that
// draws the point.
struct NullSink {
  void Move(int32_t, int32_t) {}
  void Line(int32_t, int32_t) {}
  void Plotted(const Point&) {}
  void PassedOver(int32_t) {}
};

// Walks the page of `line` that begins at `from` (0: the line's first page; else
// the position of the first sample of a page that follows a question). Returns
// where the line's next page begins, or 0 when the line ends on this page.
template <class Sink>
int32_t ScanPage(std::string_view line, int32_t from, Sink& sink) {
  const int32_t len = static_cast<int32_t>(
      std::min<size_t>(line.size(), size_t(std::numeric_limits<int32_t>::max())));
  const auto at = [&](int32_t p) { return static_cast<uint8_t>(line[size_t(p - 1)]); };
  // The row of the byte at pos or of the first later byte on the scale; pos
  // moves onto it. Nothing when the line ends first.
  const auto scale = [&](int32_t& pos) -> std::optional<int32_t> {
    for (int32_t p = pos; p <= len; ++p)
      if (const auto y = ScaleY(at(p))) {
        if (p != pos) sink.PassedOver(p - pos);
        pos = p;
        return y;
      }
    if (len >= pos) sink.PassedOver(len - pos + 1);
    return std::nullopt;
  };

  int32_t pos = 0;
  int32_t sweepX = 0, panelY = 0, column = kFirstColumnOfPanel;
  Point point;
  const auto plotted = [&](int32_t x, int32_t y, bool sweepStart) {
    point.x = x;
    point.y = y;
    point.panelY = panelY;
    point.sweepX = sweepX;
    point.linePos = pos;
    point.code = at(pos);
    point.sweepStart = sweepStart;
    sink.Plotted(point);
  };

  if (from <= 0) {
    // Two sync codes, the byte after the second left out, then the start point.
    size_t search = 0;
    for (int n = 0; n < 2; ++n) {
      const size_t sync = line.substr(0, size_t(len)).find(char(kSyncCode), search);
      if (sync == std::string_view::npos) return 0;
      search = sync + 1;
    }
    pos = static_cast<int32_t>(search) + 2;
    if (pos > len) return 0;
    const auto y = scale(pos);
    if (!y) return 0;
    sink.Move(kLeftEdge, *y);
    plotted(kLeftEdge, *y, true);
  } else {
    pos = from;
    if (pos > len) return 0;
    const auto y = scale(pos);
    if (!y) return 0;
    sink.Move(kLeftEdge, *y);
    sink.Line(kLeftEdge + column, *y);
    plotted(kLeftEdge + column, *y, true);
    ++column;
  }

  while (pos < len) {
    ++pos;
    // Only the byte taken here can start a sweep, not one the scale reached.
    const bool sync = at(pos) == kSyncCode;
    std::optional<int32_t> y = scale(pos);
    if (!y) return 0;
    if (sync) {
      if (pos >= len) return 0;
      ++pos;
      y = scale(pos);
      if (!y) return 0;
      sweepX += kSweepStep;
      column = 0;
      if (sweepX == kRowWrap) {
        sweepX = 0;
        panelY += kPanelStep;
        column = kFirstColumnOfPanel;
        if (panelY == kPageWrap) return pos;
      }
      sink.Move(kLeftEdge + sweepX, panelY + *y);
    }
    sink.Line(kLeftEdge + sweepX + column, panelY + *y);
    plotted(kLeftEdge + sweepX + column, panelY + *y, sync);
    ++column;
  }
  return 0;
}

}  // namespace plotscan
