#pragma once
// What a plot shows the user, in order: fresh grids, trace moves and lines, the
// canvas shown, and questions. The plotter's run and the reference reading of
// the log are both written down this way, so they can be compared event by
// event.
#include <cstdint>
#include <cstdio>
#include <string>

#include "canvas.h"

struct TraceEvent {
  // Rectangles and text belong to the grid; one drawn by the plot itself is
  // recorded so that it shows.
  enum class Kind { Grid, Move, Line, Show, Question, Rectangle, Text };
  Kind kind;
  int32_t x = 0;
  int32_t y = 0;
  // The pen a line was drawn with; every other event keeps the trace pen, red and
  // one pixel wide.
  TColor penColor = clRed;
  int penWidth = 1;
  bool operator==(const TraceEvent&) const = default;
};

// One line of text, e.g. "grid", "move 20,110", "line 30,105"; a line drawn with
// another pen than the trace pen says which, e.g. "line 30,105 pen 0000ff/3".
inline std::string ToString(const TraceEvent& e) {
  const auto at = [&](const char* what) { return what + std::to_string(e.x) + "," + std::to_string(e.y); };
  switch (e.kind) {
    case TraceEvent::Kind::Grid: return "grid";
    case TraceEvent::Kind::Show: return "show";
    case TraceEvent::Kind::Question: return "question";
    case TraceEvent::Kind::Move: return at("move ");
    case TraceEvent::Kind::Rectangle: return at("rect ");
    case TraceEvent::Kind::Text: return at("text ");
    case TraceEvent::Kind::Line: {
      std::string s = at("line ");
      if (e.penColor != clRed || e.penWidth != 1) {
        char pen[32];
        std::snprintf(pen, sizeof pen, " pen %06x/%d", unsigned(e.penColor), e.penWidth);
        s += pen;
      }
      return s;
    }
  }
  return "?";
}
