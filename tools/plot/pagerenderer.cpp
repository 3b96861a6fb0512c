#include "pagerenderer.h"

#include <algorithm>

#include "pagescanner.h"

namespace {

constexpr int kStripWidth = PageRenderer::kWidth - plotscan::kRightOfChart;
constexpr size_t kStripBits = size_t(kStripWidth) * PageRenderer::kHeight;

size_t StripBit(int x, int y) { return size_t(y) * kStripWidth + size_t(x - plotscan::kRightOfChart); }

// The moves and lines of a page that reach right of the chart, drawn as the
// plotter draws them; what they draw inside the chart area the next fresh
// chart paints over.
class StripSink : public plotscan::NullSink {
public:
  explicit StripSink(TCanvas& canvas) : canvas_(canvas) {}
  void Move(int32_t x, int32_t y) { pen_ = {x, y}; }
  void Line(int32_t x, int32_t y) {
    if (std::max(pen_.x, x) >= plotscan::kRightOfChart) {
      canvas_.MoveTo(pen_.x, pen_.y);
      canvas_.LineTo(x, y);
    }
    pen_ = {x, y};
  }

private:
  TCanvas& canvas_;
  TPoint pen_;
};

}  // namespace

PageRenderer::PageRenderer(const QFont& font)
    : canvas_(kWidth, kHeight, clBtnFace, font), plotter_(canvas_, dialogs_) {}

// The plotter stops at the question: No leaves LinePos on the next page's first
// sample.
int32_t PageRenderer::Draw(int32_t from) { return plotter_.PlotPage(from) ? 0 : plotter_.LinePos; }

int32_t PageRenderer::Skip(int32_t from) {
  // The trace pen, as the plotter leaves it.
  canvas_.SetPenWidth(1);
  canvas_.SetPenColor(clRed);
  StripSink sink(canvas_);
  return plotscan::ScanPage(plotter_.LineBuf, from, sink);
}

void PageRenderer::Clear() {
  canvas_.SetPenColor(clBtnFace);
  canvas_.SetBrushColor(clBtnFace);
  canvas_.Rectangle(0, 0, kWidth, kHeight);
}

Strip PageRenderer::TakeStrip() const {
  Strip strip((kStripBits + 63) / 64);
  const QImage& image = canvas_.image();
  for (int y = 0; y < kHeight; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
    for (int x = plotscan::kRightOfChart; x < kWidth; ++x)
      if ((row[x] & 0xFFFFFFu) == clRed) {
        const size_t bit = StripBit(x, y);
        strip[bit / 64] |= uint64_t(1) << (bit % 64);
      }
  }
  return strip;
}

void PageRenderer::PutStrip(const Strip& strip) {
  canvas_.SetPenWidth(1);
  canvas_.SetPenColor(clRed);
  for (int y = 0; y < kHeight; ++y) {
    int run = -1;  // where a run of set pixels in this row began
    for (int x = plotscan::kRightOfChart; x <= kWidth; ++x) {
      const size_t bit = StripBit(x, y);
      const bool set = x < kWidth && (strip[bit / 64] >> (bit % 64) & 1);
      if (set && run < 0) run = x;
      if (!set && run >= 0) {
        canvas_.MoveTo(run, y);
        canvas_.LineTo(x, y);
        run = -1;
      }
    }
  }
}
