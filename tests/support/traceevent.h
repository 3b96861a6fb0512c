#pragma once
// What a plot shows the user, in order: fresh grids, trace moves and lines, and
// questions. The plotter's run and the reference reading of the log are both
// written down this way, so they can be compared event by event.
#include <cstdint>
#include <string>

struct TraceEvent {
  enum class Kind { Grid, Move, Line, Question };
  Kind kind;
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const TraceEvent&) const = default;
};

inline std::string ToString(const TraceEvent& e) {
  switch (e.kind) {
    case TraceEvent::Kind::Grid: return "grid";
    case TraceEvent::Kind::Question: return "question";
    case TraceEvent::Kind::Move: return "move " + std::to_string(e.x) + "," + std::to_string(e.y);
    case TraceEvent::Kind::Line: return "line " + std::to_string(e.x) + "," + std::to_string(e.y);
  }
  return "?";
}
