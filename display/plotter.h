#pragma once
// The plot action: reads the capture log back and draws its samples as red
// traces on the chart grid, three sweeps side by side in each of the two
// panels, six to a page, asking before each further page. Every data line of
// the log starts a new page on a fresh grid.
#include <cstdint>
#include <functional>
#include <string>

#include <optional>

#include "canvas.h"
#include "codetoy.h"
#include "dialogs.h"

class LogPlotter {
public:
  LogPlotter(TCanvas& canvas, TDialogs& dialogs);
  LogPlotter(const LogPlotter&) = delete;
  LogPlotter& operator=(const LogPlotter&) = delete;

  // The grid action. The window makes it a click on its hidden grid button;
  // until then it draws the chart grid on the canvas itself.
  std::function<void()> ClickInitCiz;
  // Lets the window show the canvas as drawn so far: before each question and
  // when the plot action ends, whichever way it ends.
  std::function<void()> ShowCanvas;

  // Failures of the log file propagate to the caller; the log is closed on
  // every way out, and what was drawn stays drawn.
  void Button2Click(const std::string& logPath);

  // The sample code scale; a checking stand-in can take its place.
  using ScaleFn = std::optional<int32_t> (*)(std::string code, const std::string& LineBuf, int32_t& LinePos);
  ScaleFn Scale = &CodeToY;

  // One page at a time, for a reader that keeps its own place in the log: the
  // page of the data line in LineBuf that begins at `from`, on a fresh chart,
  // drawn exactly as the plot action draws it. `from` is 0 for the line's first
  // page; for a later one it is the position LinePos held when the plot action
  // asked for that page. The page ends where the plot action asks; the dialogs'
  // answer decides as there (No leaves LinePos on the next page's first sample).
  // False when the answer was No.
  bool PlotPage(int32_t from);

  // Shared with CodeToY. They keep their last values after a plot; each plot
  // sets them before it uses them.
  std::string LineBuf;
  int32_t LinePos = 0;  // counts from 1
  std::string CodeStr;  // decimal text of the byte taken last

private:
  void plot(const std::string& logPath);
  bool plotLine();  // false when the user declined the next page
  bool moveToStartPoint();
  bool takeUntilSync();
  bool drawSweeps();
  bool continueSweeps();
  bool continueSweepsOnPlainScale();
  std::optional<int32_t> plainRow(uint8_t taken);
  std::optional<int32_t> plainRowAfter();
  bool resumeAfterQuestion(int32_t from);
  bool advanceSlot();
  void take(int32_t pos);
  void show();

  TCanvas& canvas_;
  TDialogs& dialogs_;

  // Working values of the line being drawn.
  int32_t lineLen_ = 0;
  int32_t column_ = 0;
  int32_t sweepX_ = 0;
  int32_t panelY_ = 0;
};
