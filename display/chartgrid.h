#pragma once
// The empty measurement chart: two stacked panels of 0 V to 5 V with a band
// between them, voltage and time-division lines, and the scale labels. It leaves
// the pen red and 1 pixel wide for the trace.
#include <string>

#include "canvas.h"

class ChartGrid {
public:
  explicit ChartGrid(TCanvas& canvas) : canvas_(canvas) {}

  void HLine(int32_t x, int32_t y, int32_t len);
  void VLine(int32_t x, int32_t y, int32_t len);
  void TextAt(int32_t x, int32_t y, const std::string& text);

  // The grid action: redraws the whole chart.
  void Draw();

private:
  TCanvas& canvas_;
};
