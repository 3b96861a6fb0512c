#pragma once
// A canvas that draws nothing and records what a plot shows as trace events: its
// moves, its lines with the pen of each, and marks the caller puts in for events
// of its own (a grid drawn, the canvas shown, a question). While inGrid is set,
// the grid's drawing is left out, so that the events are the plotter's own.
// Free of Qt: the plot fuzzer records on it too.
#include <functional>
#include <string>
#include <vector>

#include "canvas.h"
#include "traceevent.h"

class RecordingCanvas : public TCanvas {
public:
  void Rectangle(int32_t x1, int32_t y1, int32_t, int32_t) override {
    draw({TraceEvent::Kind::Rectangle, x1, y1});
  }
  void TextOut(int32_t x, int32_t y, const std::string&) override { draw({TraceEvent::Kind::Text, x, y}); }
  void MoveTo(int32_t x, int32_t y) override {
    TCanvas::MoveTo(x, y);
    draw({TraceEvent::Kind::Move, x, y});
  }
  void LineTo(int32_t x, int32_t y) override {
    penPos_ = {x, y};
    draw({TraceEvent::Kind::Line, x, y, penColor_, penWidth_});
  }

  void Mark(TraceEvent::Kind kind) { record({kind}); }

  // The events as text, one line each (see ToString).
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    texts.reserve(events.size());
    for (const TraceEvent& e : events) texts.push_back(ToString(e));
    return texts;
  }

  std::vector<TraceEvent> events;
  bool inGrid = false;
  // Sees every event just before it is recorded, while the plotter stands where
  // it drew it.
  std::function<void(const TraceEvent&)> beforeEvent;

private:
  void draw(const TraceEvent& e) {
    if (!inGrid) record(e);
  }
  void record(const TraceEvent& e) {
    if (beforeEvent) beforeEvent(e);
    events.push_back(e);
  }
};
