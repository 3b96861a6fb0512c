#include "plotter.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "chartgrid.h"
#include "codescale.h"
#include "pagelayout.h"
#include "textfile.h"

namespace {
constexpr std::string_view kSyncText = "50";

using namespace pagelayout;

constexpr const char* kQuestionCaption = "Uyar\xC4\xB1";  // "Uyarı"
constexpr const char* kQuestionText = "Do you want to see rest of the data??";
}  // namespace

LogPlotter::LogPlotter(TCanvas& canvas, TDialogs& dialogs)
    : ClickInitCiz([this] { ChartGrid(canvas_).Draw(); }), canvas_(canvas), dialogs_(dialogs) {}

void LogPlotter::Button2Click(const std::string& logPath) {
  try {
    plot(logPath);
  } catch (...) {
    show();
    throw;
  }
  show();
}

void LogPlotter::show() {
  if (ShowCanvas) ShowCanvas();
}

void LogPlotter::plot(const std::string& logPath) {
  LinePos = 1;
  ClickInitCiz();
  canvas_.SetPenWidth(1);
  canvas_.SetPenColor(clRed);

  TextFile PlotFile;  // a failed step leaves through its destructor, which closes it
  PlotFile.AssignFile(logPath);
  PlotFile.Reset();
  PlotFile.ReadLn();  // the time line says nothing the plot needs

  LineBuf = PlotFile.ReadLn();
  while (!LineBuf.empty()) {
    if (!plotLine()) break;
    LineBuf = PlotFile.ReadLn();
    if (LineBuf.empty()) break;
    // Every data line starts a page of its own, without asking.
    LinePos = 1;
    ClickInitCiz();
  }
  PlotFile.CloseFile();
}

bool LogPlotter::plotLine() {
  // Positions are 32-bit; a longer line is drawn up to the last position held.
  lineLen_ = static_cast<int32_t>(
      std::min<size_t>(LineBuf.size(), size_t(std::numeric_limits<int32_t>::max())));
  // A line too short to reach its start point draws nothing; the next line
  // still gets its page.
  if (!moveToStartPoint()) return true;
  return drawSweeps();
}

void LogPlotter::take(int32_t pos) { CodeStr.assign(DecimalCode(static_cast<uint8_t>(LineBuf[size_t(pos - 1)]))); }

// Here LinePos is the position of the next byte to take.
bool LogPlotter::takeUntilSync() {
  do {
    if (LinePos < 1 || LinePos > lineLen_) return false;
    take(LinePos);
    ++LinePos;
  } while (CodeStr != kSyncText);
  return true;
}

// Nothing before the start point is drawn: not the bytes before the first sync
// code, not the sweep between the first two, not the byte right after the second.
bool LogPlotter::moveToStartPoint() {
  if (!takeUntilSync() || !takeUntilSync()) return false;
  ++LinePos;
  if (LinePos > lineLen_) return false;
  take(LinePos);
  const std::optional<int32_t> y = Scale(CodeStr, LineBuf, LinePos);
  if (!y) return false;
  canvas_.MoveTo(kLeftEdge, *y);
  return true;
}

bool LogPlotter::drawSweeps() {
  column_ = kFirstColumnOfPanel;
  sweepX_ = 0;
  panelY_ = 0;
  return continueSweeps();
}

bool LogPlotter::continueSweeps() {
  if (Scale == &CodeToY) return continueSweepsOnPlainScale();
  while (LinePos < lineLen_) {
    ++LinePos;
    take(LinePos);
    std::optional<int32_t> y = Scale(CodeStr, LineBuf, LinePos);
    if (!y) return true;
    // Only the byte taken here can start a sweep; a sync code that the scale
    // reached while passing over other bytes is an ordinary sample.
    if (CodeStr == kSyncText) {
      if (LinePos >= lineLen_) return true;  // a sweep with no sample starts nothing
      ++LinePos;
      take(LinePos);
      y = Scale(CodeStr, LineBuf, LinePos);
      if (!y) return true;
      if (!advanceSlot()) return false;
      canvas_.MoveTo(kLeftEdge + sweepX_, panelY_ + *y);
    }
    canvas_.LineTo(kLeftEdge + sweepX_ + column_, panelY_ + *y);
    ++column_;
  }
  return true;
}

// CodeToY for the byte just taken at LinePos, without its text; the way on for
// a byte off the scale is kept out of the loop over the samples.
inline std::optional<int32_t> LogPlotter::plainRow(uint8_t taken) {
  if (const auto y = ScaleY(taken)) [[likely]]
    return y;
  return plainRowAfter();
}

[[gnu::noinline]] std::optional<int32_t> LogPlotter::plainRowAfter() {
  const auto* line = reinterpret_cast<const uint8_t*>(LineBuf.data());
  for (int32_t pos = LinePos + 1; pos <= lineLen_; ++pos) {
    LinePos = pos;
    if (const auto y = ScaleY(line[pos - 1])) return y;
  }
  return std::nullopt;
}

// The steps of continueSweeps with the plain scale, on the bytes themselves:
// there a byte's code text, read back, is the byte, and the sync text is the
// sync code. Turning every sample into text and back was a third of a page's
// cost. CodeStr is brought up to date before anything outside can see it: a
// new slot (which may ask or start a page) and every way out.
bool LogPlotter::continueSweepsOnPlainScale() {
  const auto* line = reinterpret_cast<const uint8_t*>(LineBuf.data());
  int taken = -1;  // the byte taken last, none yet
  const auto showTaken = [&] {
    if (taken >= 0) CodeStr.assign(DecimalCode(uint8_t(taken)));
  };
  while (LinePos < lineLen_) {
    ++LinePos;
    taken = line[LinePos - 1];
    std::optional<int32_t> y = plainRow(uint8_t(taken));
    if (!y) break;
    if (taken == kSyncCode) {
      if (LinePos >= lineLen_) break;  // a sweep with no sample starts nothing
      ++LinePos;
      taken = line[LinePos - 1];
      y = plainRow(uint8_t(taken));
      if (!y) break;
      showTaken();
      if (!advanceSlot()) return false;
      canvas_.MoveTo(kLeftEdge + sweepX_, panelY_ + *y);
    }
    canvas_.LineTo(kLeftEdge + sweepX_ + column_, panelY_ + *y);
    ++column_;
  }
  showTaken();
  return true;
}

// Moves to the next of the page's six slots; after the sixth, asks for a new
// page. False when the user declines it.
bool LogPlotter::advanceSlot() {
  sweepX_ += kSweepStep;
  column_ = kFirstColumnOfFurtherSweep;
  if (sweepX_ != kRowWrap) return true;

  sweepX_ = 0;
  panelY_ += kPanelStep;
  column_ = kFirstColumnOfPanel;
  if (panelY_ != kPageWrap) return true;

  show();
  if (!dialogs_.AskYesNo(kQuestionCaption, kQuestionText)) return false;
  ClickInitCiz();
  sweepX_ = 0;
  panelY_ = 0;
  column_ = kFirstColumnOfPanel;
  return true;
}

bool LogPlotter::PlotPage(int32_t from) {
  LinePos = from > 0 ? from : 1;
  ClickInitCiz();
  canvas_.SetPenWidth(1);
  canvas_.SetPenColor(clRed);
  if (from <= 0) return plotLine();
  return resumeAfterQuestion(from);
}

// Picks the line up where a Yes to the question picks it up: the sample the
// plot stood on starts the page's first sweep, as a level line to column 10.
bool LogPlotter::resumeAfterQuestion(int32_t from) {
  lineLen_ = static_cast<int32_t>(
      std::min<size_t>(LineBuf.size(), size_t(std::numeric_limits<int32_t>::max())));
  if (from > lineLen_) return true;
  take(LinePos);
  const std::optional<int32_t> y = Scale(CodeStr, LineBuf, LinePos);
  if (!y) return true;
  sweepX_ = 0;
  panelY_ = 0;
  column_ = kFirstColumnOfPanel;
  canvas_.MoveTo(kLeftEdge, *y);
  canvas_.LineTo(kLeftEdge + column_, *y);
  ++column_;
  return continueSweeps();
}
