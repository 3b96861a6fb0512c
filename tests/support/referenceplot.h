#pragma once
// A second reading of how the capture log is drawn, kept as close to the
// step-by-step rules as possible (positions from 1, one byte taken at a time),
// to compare the plotter's moves, lines, grids and questions against. Where
// the rules leave a choice it follows the plotter's: a data line that runs out
// of bytes before its start point draws nothing and the next line is read.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "traceevent.h"

namespace reference {

// Lines as the plotter reads them: a CR ends a line, an LF right after it
// belongs to the break, a lone LF is an ordinary byte. The end of the file
// reads as the empty line, which is not stored.
inline std::vector<std::string> LogLines(const std::string& file) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t cr = file.find('\r'); cr != std::string::npos; cr = file.find('\r', start)) {
    lines.push_back(file.substr(start, cr - start));
    start = cr + 1;
    if (start < file.size() && file[start] == '\n') ++start;
  }
  if (start < file.size()) lines.push_back(file.substr(start));
  return lines;
}

inline std::optional<int32_t> RowOf(uint8_t code) {
  if (code >= 33 && code <= 64) return 165 - 5 * (code - 33);
  if (code >= 225) return 320 - 5 * (code - 225);
  return std::nullopt;
}

class Plot {
public:
  // `answer` gives the user's answer to the n-th question (from 0): true for Yes.
  Plot(const std::string& file, std::function<bool(int)> answer)
      : lines_(LogLines(file)), answer_(std::move(answer)) {}

  std::vector<TraceEvent> Run() {
    record(TraceEvent::Kind::Grid);
    // Line 0 is the time line.
    for (size_t n = 1; n < lines_.size() && !lines_[n].empty(); ++n) {
      if (n > 1) record(TraceEvent::Kind::Grid);
      line_ = &lines_[n];
      if (!DrawLine()) break;
    }
    return events_;
  }

private:
  int32_t len() const { return static_cast<int32_t>(line_->size()); }
  uint8_t at(int32_t p) const { return static_cast<uint8_t>((*line_)[size_t(p - 1)]); }

  // The scale: the row of the byte at pos, or of the first later byte on the
  // scale, pos moving onto it.
  std::optional<int32_t> Scale(int32_t& pos) const {
    for (int32_t p = pos; p <= len(); ++p)
      if (const auto y = RowOf(at(p))) {
        pos = p;
        return y;
      }
    return std::nullopt;
  }

  // Takes bytes from pos until a sync code has been taken; pos ends after it.
  bool PassSync(int32_t& pos) const {
    for (;;) {
      if (pos > len()) return false;
      if (at(pos++) == 50) return true;
    }
  }

  // False when the plot ends here: the user declined the next page.
  bool DrawLine() {
    int32_t pos = 1;
    if (!PassSync(pos) || !PassSync(pos)) return true;
    ++pos;  // the byte right after the second sync code is not drawn
    if (pos > len()) return true;
    std::optional<int32_t> y = Scale(pos);
    if (!y) return true;
    record(TraceEvent::Kind::Move, 20, *y);

    int32_t column = 10, sweepX = 0, panelY = 0;
    while (pos < len()) {
      ++pos;
      const bool sync = at(pos) == 50;
      y = Scale(pos);
      if (!y) return true;
      if (sync) {
        if (pos >= len()) return true;
        ++pos;
        y = Scale(pos);
        if (!y) return true;
        sweepX += 300;
        column = 0;
        if (sweepX == 900) {
          sweepX = 0;
          panelY += 350;
          column = 10;
          if (panelY == 700) {
            record(TraceEvent::Kind::Question);
            if (!answer_(questions_++)) return false;
            record(TraceEvent::Kind::Grid);
            sweepX = 0;
            panelY = 0;
            column = 10;
          }
        }
        record(TraceEvent::Kind::Move, 20 + sweepX, panelY + *y);
      }
      record(TraceEvent::Kind::Line, 20 + sweepX + column, panelY + *y);
      ++column;
    }
    return true;
  }

  void record(TraceEvent::Kind kind, int32_t x = 0, int32_t y = 0) { events_.push_back({kind, x, y}); }

  std::vector<std::string> lines_;
  const std::string* line_ = nullptr;
  std::function<bool(int)> answer_;
  int questions_ = 0;
  std::vector<TraceEvent> events_;
};

}  // namespace reference
