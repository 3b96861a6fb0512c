// The plot action on an arbitrary capture log. The first input byte answers the
// questions between pages; the second, when its top bit is set, lengthens the
// time line so that the log's first bytes fall around the end of the reader's
// first chunk; the rest is the log. Checks, while the plot runs,
// that the plotter never stands beyond the line it draws and draws only at
// places the chart can hold; and afterwards, that it drew exactly what a plain
// reading of the log gives, and closed the log.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

#include "chartgrid.h"
#include "checkedcodetoy.h"
#include "codetoy.h"
#include "fuzzcheck.h"
#include "plotter.h"
#include "recordingcanvas.h"
#include "referenceplot.h"
#include "testsupport.h"

namespace {

// The log lives in memory; the plotter opens it by path like any file.
class MemoryLog {
public:
  MemoryLog() : fd_(memfd_create("capture-log", 0)) {
    REQUIRE(fd_ >= 0, "memfd_create failed");
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  void Fill(const std::string& bytes) {
    REQUIRE(ftruncate(fd_, 0) == 0, "ftruncate failed");
    REQUIRE(pwrite(fd_, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size()), "pwrite failed");
  }
  const std::string& path() const { return path_; }

private:
  int fd_;
  std::string path_;
};

// The lowest free descriptor; the same before and after a plot when the plot
// closed what it opened.
int LowestFreeDescriptor() {
  const int fd = dup(0);
  close(fd);
  return fd;
}

std::string Described(const std::vector<TraceEvent>& events, size_t at) {
  std::string out;
  const size_t from = at > 4 ? at - 4 : 0;
  for (size_t i = from; i < std::min(events.size(), at + 3); ++i)
    out += (i == at ? "  >" : "   ") + std::to_string(i) + ": " + ToString(events[i]) + "\n";
  return out;
}

void RequireSameEvents(const std::vector<TraceEvent>& got, const std::vector<TraceEvent>& want) {
  const auto diff = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  if (diff.first == got.end() && diff.second == want.end()) return;
  const size_t at = size_t(diff.first - got.begin());
  FuzzFailure("the plot differs from the reading of the log at event " + std::to_string(at) +
              "\nplotter:\n" + Described(got, at) + "expected:\n" + Described(want, at));
}

// The plotter stands on a byte of the line it draws, and the code it took last
// is one of the bytes up to there.
void RequireWithinLine(const LogPlotter& plotter) {
  const std::string& line = plotter.LineBuf;
  const int32_t pos = plotter.LinePos;
  REQUIRE(pos >= 1 && size_t(pos) <= line.size(),
          "LinePos " + std::to_string(pos) + " outside a line of " + std::to_string(line.size()));
  const std::string& code = plotter.CodeStr;
  int byte = -1;
  std::from_chars(code.data(), code.data() + code.size(), byte);
  REQUIRE(byte >= 0 && byte < 256 && code == DecimalCode(static_cast<uint8_t>(byte)),
          "CodeStr '" + Escaped(code) + "' is no byte's decimal text");
  REQUIRE(std::memchr(line.data(), byte, size_t(pos)) != nullptr,
          "CodeStr '" + code + "' is no byte of the line up to LinePos " + std::to_string(pos));
}

// Every trace point lies on a row of the scale in one of the two panels, and
// no further right than one column per byte of the line allows.
void RequireOnChart(const TraceEvent& e, size_t lineLen) {
  const int32_t rowInPanel = e.y >= 350 ? e.y - 350 : e.y;
  REQUIRE(e.y >= 10 && e.y <= 670 && rowInPanel >= 10 && rowInPanel <= 320 && (320 - rowInPanel) % 5 == 0,
          ToString(e) + ": not a row of the scale");
  REQUIRE(e.x >= 20 && size_t(e.x) <= 20 + 600 + 10 + lineLen, ToString(e) + ": x off the chart");
}

// Every move and line lies on the chart and the plotter stands on a byte of the
// line while it draws; a line is drawn with the trace pen; a question is asked
// in the words the window uses, from within the line. Nothing else is drawn
// outside the grid action.
void RequireAtEvent(const TraceEvent& e, const LogPlotter& plotter) {
  switch (e.kind) {
    case TraceEvent::Kind::Line:
      REQUIRE(e.penColor == clRed && e.penWidth == 1, "trace drawn with a pen other than red, 1 pixel");
      [[fallthrough]];
    case TraceEvent::Kind::Move:
      RequireWithinLine(plotter);
      RequireOnChart(e, plotter.LineBuf.size());
      break;
    case TraceEvent::Kind::Question: RequireWithinLine(plotter); break;
    case TraceEvent::Kind::Rectangle: FuzzFailure("Rectangle outside the grid action");
    case TraceEvent::Kind::Text: FuzzFailure("TextOut outside the grid action");
    case TraceEvent::Kind::Grid:
    case TraceEvent::Kind::Show: break;
  }
}

void RequireTheQuestion(const FakeDialogs::Shown& q) {
  REQUIRE(q.caption == "Uyar\xC4\xB1", "question caption '" + Escaped(q.caption) + "'");
  REQUIRE(q.text == "Do you want to see rest of the data??", "question text '" + q.text + "'");
}

// The question between pages answered from the fuzz input: one bit per question
// for the first eight, then No, so every plot ends after a bounded number of
// pages.
bool ScriptedAnswer(uint8_t script, int question) {
  return question < 8 && ((script >> question) & 1) != 0;
}

// The reader takes the file in chunks of this size; a CR LF may be split there.
constexpr size_t kReadChunk = 64 * 1024;

// A time line long enough to bring the log's next bytes up to the chunk end.
std::string TimeLinePadding(uint8_t control) {
  if ((control & 0x80) == 0) return {};
  return std::string(kReadChunk - (control & 0x7F), 't');
}

// The grid action on a recording canvas: a mark, then the grid's own calls.
std::function<void()> GridAction(RecordingCanvas& canvas) {
  return [&canvas] {
    canvas.Mark(TraceEvent::Kind::Grid);
    canvas.inGrid = true;
    ChartGrid(canvas).Draw();
    canvas.inGrid = false;
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static MemoryLog log;
  const uint8_t script = data[0];
  const std::string file =
      TimeLinePadding(data[1]) + std::string(reinterpret_cast<const char*>(data + 2), size - 2);
  log.Fill(file);

  RecordingCanvas canvas;
  FakeDialogs dialogs;
  LogPlotter plotter(canvas, dialogs);
  plotter.Scale = &CheckedCodeToY;
  plotter.ClickInitCiz = GridAction(canvas);
  canvas.beforeEvent = [&](const TraceEvent& e) { RequireAtEvent(e, plotter); };
  dialogs.answer = [script](int question) { return ScriptedAnswer(script, question); };
  dialogs.onQuestion = [&] {
    RequireTheQuestion(dialogs.shown.back());
    canvas.Mark(TraceEvent::Kind::Question);
  };

  const int freeBefore = LowestFreeDescriptor();
  plotter.Button2Click(log.path());
  REQUIRE(LowestFreeDescriptor() == freeBefore, "the capture log was left open");
  REQUIRE(dialogs.errors().empty(), "the plotter showed an error box: " + dialogs.errors()[0].text);

  RequireSameEvents(canvas.events, reference::Plot(file, [script](int q) { return ScriptedAnswer(script, q); }).Run());

  // The plain scale takes its own shorter way over the bytes: it must draw the
  // same and leave the same state behind.
  RecordingCanvas plainCanvas;
  FakeDialogs plainDialogs;
  LogPlotter plain(plainCanvas, plainDialogs);
  plain.ClickInitCiz = GridAction(plainCanvas);
  plainDialogs.answer = dialogs.answer;
  plainDialogs.onQuestion = [&] { plainCanvas.Mark(TraceEvent::Kind::Question); };
  plain.Button2Click(log.path());
  RequireSameEvents(plainCanvas.events, canvas.events);
  REQUIRE(plain.LinePos == plotter.LinePos && plain.CodeStr == plotter.CodeStr,
          "the plain scale left LinePos " + std::to_string(plain.LinePos) + " and CodeStr '" +
              Escaped(plain.CodeStr) + "' where the checked one left " + std::to_string(plotter.LinePos) +
              " and '" + Escaped(plotter.CodeStr) + "'");
  return 0;
}
