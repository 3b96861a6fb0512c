// The incoming-data box's text under a sequence of edits decoded from the input:
// appended chunks, replaced ranges, whole new texts and changes of the wrap
// width and font. After every edit the text must equal a plain string given the
// same edits, every displayed line must fit the wrap width, and the
// incrementally kept layout must equal the layout of a fresh box given the
// final text at once.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzzcheck.h"
#include "fuzzinput.h"
#include "memotext.h"

namespace {

// The largest text the edits build; beyond it appends are left out, so that
// the fresh layout after every edit stays cheap.
constexpr size_t kMaxText = 4 * 1024;

std::string WithoutZeros(std::string bytes) {
  bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
  return bytes;
}

// Most edits are made of the bytes that decide a layout, so that blanks, CR
// and LF meet often; raw chunks bring in every other byte.
constexpr char kLayoutBytes[] = {'a', 'b', 'c', ' ', ' ', '\r', '\n', '\0'};

char LayoutByte(uint8_t b) { return kLayoutBytes[b % sizeof kLayoutBytes]; }

std::string DecodeLayoutText(FuzzInput& in, size_t n) {
  std::string text = in.Bytes(n);
  for (char& c : text) c = LayoutByte(static_cast<uint8_t>(c));
  return text;
}

struct Layout {
  int width = 0;
  MemoText::WidthFn advance;
};

// Narrow wrap widths, so that short texts wrap often. Advances below one are
// part of what is decoded, as a font may report them; two bytes may be given
// advances of their own, so that a wide blank, CR or LF can turn up.
Layout DecodeLayout(FuzzInput& in) {
  Layout layout;
  layout.width = int(in.Byte() % 64) - 4;
  const uint8_t kind = in.Byte() % 4;
  const int a = in.Byte() % 16 - 2;
  const int b = in.Byte();
  if (kind == 1) layout.advance = [a](unsigned char) { return a; };
  if (kind == 2) layout.advance = [a, b](unsigned char c) { return (c * (a + 3) + b) % 13 - 2; };
  if (kind == 3) {
    const unsigned char first = LayoutByte(in.Byte()), second = LayoutByte(in.Byte());
    const int firstWidth = in.Byte() % 40, secondWidth = in.Byte() % 40;
    layout.advance = [=](unsigned char c) {
      return c == first ? firstWidth : c == second ? secondWidth : std::max(1, a);
    };
  }
  return layout;  // kind 0: no advance function
}

// A pattern repeated, to reach long texts and long lines with few input bytes.
std::string DecodeRepeated(FuzzInput& in) {
  const std::string pattern = DecodeLayoutText(in, in.Byte() % 8 + 1);
  const int times = in.Byte() % 128;
  std::string out;
  for (int i = 0; i < times; ++i) out += pattern;
  return out;
}

class EditSession {
public:
  void Apply(FuzzInput& in) {
    switch (in.Byte() % 7) {
      case 0: append(in.Bytes(in.Byte())); break;
      case 1: append(DecodeLayoutText(in, in.Byte() % 32)); break;
      case 2: replace(in); break;
      case 3: setLayout(DecodeLayout(in)); break;
      case 4: assign(in.Bytes(in.Byte())); break;
      case 5: append(DecodeRepeated(in)); break;
      case 6: trickle(DecodeLayoutText(in, in.Byte() % 16)); break;
    }
  }

  void Check() const {
    const std::string& text = memo_.Text();
    REQUIRE(text.find('\0') == std::string::npos, "a zero byte in the text");
    REQUIRE(text == model_, "text '" + Escaped(text) + "' where the edits give '" + Escaped(model_) + "'");
    REQUIRE(memo_.size() == text.size(), "size() differs from the text's length");
    checkAdvances();
    checkLineStarts();
    checkLinesFit();
    checkAgainstFreshLayout();
  }

private:
  void append(const std::string& chunk) {
    if (model_.size() + chunk.size() > kMaxText) return;
    memo_.Append(chunk);
    model_ += WithoutZeros(chunk);
  }

  // Bytes arriving one at a time, as a slow line delivers them; each one
  // meets the layout the previous ones left.
  void trickle(const std::string& bytes) {
    for (char c : bytes) {
      append(std::string(1, c));
      Check();
    }
  }

  void assign(const std::string& bytes) {
    memo_.Assign(bytes);
    model_ = WithoutZeros(bytes);
  }

  void replace(FuzzInput& in) {
    const size_t pos = in.Word() % (model_.size() + 1);
    const size_t len = in.Word() % (model_.size() - pos + 1);
    const std::string bytes = DecodeLayoutText(in, in.Byte() % 8);
    if (model_.size() - len + bytes.size() > kMaxText) return;
    memo_.Replace(pos, len, bytes);
    model_.replace(pos, len, WithoutZeros(bytes));
  }

  void setLayout(Layout layout) {
    layout_ = std::move(layout);
    memo_.SetLayout(layout_.width, layout_.advance);
  }

  int advanceOf(unsigned char c) const { return layout_.advance ? std::max(1, layout_.advance(c)) : 1; }

  void checkAdvances() const {
    REQUIRE(memo_.WrapWidth() == layout_.width, "WrapWidth() is not the width set");
    for (int c = 0; c < 256; ++c)
      REQUIRE(memo_.Advance(static_cast<unsigned char>(c)) == advanceOf(static_cast<unsigned char>(c)),
              "Advance(" + std::to_string(c) + ") is not the font's advance, at least one");
  }

  // Line starts rise strictly from 0, each line ends between its start and the
  // next, and every offset maps back to the line holding it.
  void checkLineStarts() const {
    const int lines = memo_.DisplayLines();
    REQUIRE(lines >= 1 && memo_.LineStart(0) == 0, "the first line does not start at 0");
    for (int i = 0; i < lines; ++i) {
      const size_t start = memo_.LineStart(i);
      const size_t next = i + 1 < lines ? memo_.LineStart(i + 1) : model_.size();
      const auto where = [&] { return "line " + std::to_string(i) + " of " + std::to_string(lines); };
      REQUIRE(i + 1 == lines ? start <= next : start < next, where() + ": starts out of order");
      REQUIRE(memo_.LineEnd(i) >= start && memo_.LineEnd(i) <= next, where() + ": ends outside itself");
      REQUIRE(memo_.LineOfOffset(start) == i, where() + ": LineOfOffset of its start");
      if (next > start) REQUIRE(memo_.LineOfOffset(next - 1) == i, where() + ": LineOfOffset of its end");
    }
    const bool lastEmpty = memo_.LineStart(lines - 1) == model_.size();
    REQUIRE(memo_.LineCount() == lines - (lastEmpty ? 1 : 0), "LineCount() counts an empty last line");
    if (layout_.width <= 0) checkBreaksOnly();
  }

  // Without wrapping, exactly the CR LF pairs end lines.
  void checkBreaksOnly() const {
    int line = 0;
    for (size_t p = 0; p + 1 < model_.size(); ++p)
      if (model_[p] == '\r' && model_[p + 1] == '\n') {
        ++line;
        REQUIRE(line < memo_.DisplayLines() && memo_.LineStart(line) == p + 2,
                "without wrapping, a CR LF at " + std::to_string(p) + " does not start a line");
        ++p;
      }
    REQUIRE(memo_.DisplayLines() == line + 1, "without wrapping, a line starts where no CR LF ends one");
  }

  // What a line shows, blanks hanging over the margin aside, fits the width,
  // unless it is a single byte wider than the width on its own.
  void checkLinesFit() const {
    if (layout_.width <= 0) return;
    for (int i = 0; i < memo_.DisplayLines(); ++i) {
      size_t end = memo_.LineEnd(i);
      const size_t start = memo_.LineStart(i);
      while (end > start && model_[end - 1] == ' ') --end;
      int width = 0;
      for (size_t p = start; p < end; ++p) width += memo_.Advance(static_cast<unsigned char>(model_[p]));
      REQUIRE(width <= layout_.width || end - start <= 1,
              "line " + std::to_string(i) + " is " + std::to_string(width) + " wide, wrap width " +
                  std::to_string(layout_.width));
    }
  }

  void checkAgainstFreshLayout() const {
    MemoText fresh;
    fresh.SetLayout(layout_.width, layout_.advance);
    fresh.Assign(model_);
    REQUIRE(fresh.DisplayLines() == memo_.DisplayLines(),
            std::to_string(memo_.DisplayLines()) + " lines after the edits, a fresh layout has " +
                std::to_string(fresh.DisplayLines()));
    REQUIRE(fresh.LineCount() == memo_.LineCount(), "LineCount() differs from a fresh layout");
    for (int i = 0; i < fresh.DisplayLines(); ++i)
      REQUIRE(fresh.LineStart(i) == memo_.LineStart(i),
              "line " + std::to_string(i) + " starts at " + std::to_string(memo_.LineStart(i)) +
                  ", in a fresh layout at " + std::to_string(fresh.LineStart(i)));
  }

  MemoText memo_;
  std::string model_;
  Layout layout_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  EditSession session;
  session.Check();
  while (!in.empty()) {
    session.Apply(in);
    session.Check();
  }
  return 0;
}
