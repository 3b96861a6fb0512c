#pragma once
// A canvas that draws nothing. Outside the grid action it writes every move and
// line into the trace log and lets the fuzzer inspect the plotter's state at
// that moment; the grid's own drawing is only counted.
#include <functional>
#include <vector>

#include "canvas.h"
#include "fuzzcheck.h"
#include "traceevent.h"

class TraceCanvas : public TCanvas {
public:
  explicit TraceCanvas(std::vector<TraceEvent>& log) : log_(log) {}

  void Rectangle(int32_t, int32_t, int32_t, int32_t) override { countGridCall("Rectangle"); }
  void TextOut(int32_t, int32_t, const std::string&) override { countGridCall("TextOut"); }

  void MoveTo(int32_t x, int32_t y) override {
    TCanvas::MoveTo(x, y);
    if (inGrid) return countGridCall("MoveTo");
    trace({TraceEvent::Kind::Move, x, y});
  }

  void LineTo(int32_t x, int32_t y) override {
    penPos_ = {x, y};
    if (inGrid) return countGridCall("LineTo");
    REQUIRE(penColor_ == clRed && penWidth_ == 1, "trace drawn with a pen other than red, 1 pixel");
    trace({TraceEvent::Kind::Line, x, y});
  }

  bool inGrid = false;
  int gridCalls = 0;
  std::function<void(const TraceEvent&)> beforeTrace;

private:
  void countGridCall(const char* what) {
    REQUIRE(inGrid, std::string(what) + " outside the grid action");
    ++gridCalls;
  }

  void trace(const TraceEvent& e) {
    if (beforeTrace) beforeTrace(e);
    log_.push_back(e);
  }

  std::vector<TraceEvent>& log_;
};
