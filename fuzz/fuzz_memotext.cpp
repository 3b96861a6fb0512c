// The incoming-data box's text under a sequence of edits decoded from the input:
// appended chunks, replaced ranges, whole new texts and changes of the wrap
// width and font. After every edit the text must equal a plain string given the
// same edits, every displayed line must fit the wrap width (blanks hanging over
// the margin no wider than the box), the incrementally kept layout must equal
// the layout of a fresh box given the final text at once, and the caret
// arithmetic must keep its rules on the text. Text as the user gives it
// (UTF-16) is decoded too, and its conversions to bytes and back checked.
#include <algorithm>
#include <iterator>
#include <limits>
#include <vector>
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

// UTF-16 as the user might give it: Latin-1, line breaks of every kind, zero,
// characters beyond Latin-1, surrogates paired and alone.
std::u16string DecodeUserText(FuzzInput& in) {
  constexpr char16_t kUnits[] = {u'a', u' ', u'\r', u'\n', 0, 0x2028, 0x2029, 0xE9, 0xFF, 0x20AC, 0xD83D, 0xDE00};
  std::u16string text;
  for (int n = in.Byte() % 24; n > 0; --n) {
    const uint8_t b = in.Byte();
    text += b < 128 ? kUnits[b % std::size(kUnits)] : char16_t(in.Word());
  }
  return text;
}

// The user's text as the box's bytes: no zero byte, every line break CR LF; and
// those bytes as clipboard text and back are the same bytes.
void CheckUserText(const std::u16string& text) {
  const std::string bytes = MemoText::BytesFromUser(text);
  REQUIRE(bytes.find('\0') == std::string::npos, "a zero byte from the user's text");
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') REQUIRE(i + 1 < bytes.size() && bytes[i + 1] == '\n', "a lone CR from the user's text");
    if (bytes[i] == '\n') REQUIRE(i > 0 && bytes[i - 1] == '\r', "a lone LF from the user's text");
  }
  const std::u16string shown = MemoText::ClipboardText(bytes);
  REQUIRE(shown.find(u'\r') == std::u16string::npos, "clipboard text keeps the CR of a line break");
  REQUIRE(MemoText::BytesFromUser(shown) == bytes, "bytes to clipboard text and back changed: " + Escaped(bytes));
}

class EditSession {
public:
  void Apply(FuzzInput& in) {
    switch (in.Byte() % 8) {
      case 0: append(in.Bytes(in.Byte())); break;
      case 1: append(DecodeLayoutText(in, in.Byte() % 32)); break;
      case 2: replace(in); break;
      case 3: setLayout(DecodeLayout(in)); break;
      case 4: assign(in.Bytes(in.Byte())); break;
      case 5: append(DecodeRepeated(in)); break;
      case 6: trickle(DecodeLayoutText(in, in.Byte() % 16)); break;
      case 7: CheckUserText(DecodeUserText(in)); break;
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
    checkCarets();
    checkClipboardRoundTrip();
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
  // unless it is a single byte wider than the width on its own. The line as a
  // whole reaches no further than one box width past what fits, and only blanks
  // lie there: a wider run of blanks wraps like any other text.
  void checkLinesFit() const {
    if (layout_.width <= 0) return;
    for (int i = 0; i < memo_.DisplayLines(); ++i) {
      const size_t start = memo_.LineStart(i), lineEnd = memo_.LineEnd(i);
      size_t end = lineEnd;
      while (end > start && model_[end - 1] == ' ') --end;
      const auto widthOf = [&](size_t from, size_t to) {
        int w = 0;
        for (size_t p = from; p < to; ++p) w += memo_.Advance(static_cast<unsigned char>(model_[p]));
        return w;
      };
      const int width = widthOf(start, end);
      const auto where = [&] { return "line " + std::to_string(i) + ", wrap width " + std::to_string(layout_.width); };
      REQUIRE(width <= layout_.width || end - start <= 1, where() + ": " + std::to_string(width) + " wide");
      if (lineEnd == start) continue;
      const int fits = std::max(layout_.width, widthOf(start, start + 1));
      int x = 0;
      size_t p = start;
      while (p < lineEnd && x + memo_.Advance(static_cast<unsigned char>(model_[p])) <= fits)
        x += memo_.Advance(static_cast<unsigned char>(model_[p++]));
      if (p == start) x += memo_.Advance(static_cast<unsigned char>(model_[p++]));
      for (size_t q = p; q < lineEnd; ++q)
        REQUIRE(model_[q] == ' ', where() + ": a byte other than a blank past the margin");
      REQUIRE(widthOf(p, lineEnd) <= layout_.width, where() + ": blanks hang wider than the box");
    }
  }

  // The box's text copied and pasted back is the same text, unless it holds a
  // lone CR or LF (a control picture on the screen, a line break on the clipboard).
  void checkClipboardRoundTrip() const {
    for (size_t i = 0; i < model_.size(); ++i) {
      const bool pairedCr = model_[i] == '\r' && i + 1 < model_.size() && model_[i + 1] == '\n';
      const bool pairedLf = model_[i] == '\n' && i > 0 && model_[i - 1] == '\r';
      if ((model_[i] == '\r' && !pairedCr) || (model_[i] == '\n' && !pairedLf)) return;
    }
    REQUIRE(MemoText::BytesFromUser(MemoText::ClipboardText(model_)) == model_,
            "the text copied and pasted back differs: " + Escaped(model_));
  }

  // Offsets spread over the text, and the ends.
  std::vector<size_t> sampleOffsets() const {
    std::vector<size_t> offsets{0, model_.size()};
    for (size_t k = 1; k < 16; ++k) offsets.push_back(model_.size() * k / 16);
    return offsets;
  }

  bool insideBreak(size_t o) const {
    return o > 0 && o < model_.size() && model_[o - 1] == '\r' && model_[o] == '\n';
  }

  static bool isWordByte(char c) { return static_cast<unsigned char>(c) > ' '; }

  // A caret never splits CR LF, steps over a character (CR LF as one) and back
  // to where it was, and stops at word starts; the line a caret shows on and
  // the offset nearest a pixel column agree with the layout.
  void checkCarets() const {
    const size_t n = model_.size();
    for (size_t raw : sampleOffsets()) {
      const std::string at = " at offset " + std::to_string(raw) + " of " + std::to_string(n);
      const size_t o = memo_.OutsideLineBreak(raw);
      REQUIRE(o == std::min(raw, n) || (o == raw + 1 && insideBreak(raw)), "OutsideLineBreak moved" + at);
      REQUIRE(!insideBreak(o) && memo_.OutsideLineBreak(o) == o, "OutsideLineBreak splits a break" + at);
      const size_t right = memo_.CharRight(o), left = memo_.CharLeft(o);
      REQUIRE(o == n ? right == n : right == o + 1 || (right == o + 2 && model_[o] == '\r' && model_[o + 1] == '\n'),
              "CharRight steps wrong" + at);
      REQUIRE(o == 0 ? left == 0 : left == o - 1 || (left == o - 2 && model_[o - 2] == '\r' && model_[o - 1] == '\n'),
              "CharLeft steps wrong" + at);
      REQUIRE(o == n || memo_.CharLeft(right) == o, "CharLeft does not undo CharRight" + at);
      REQUIRE(o == 0 || memo_.CharRight(left) == o, "CharRight does not undo CharLeft" + at);
      REQUIRE(!insideBreak(left) && !insideBreak(right), "a character step splits a break" + at);
      const size_t wordLeft = memo_.WordLeft(o), wordRight = memo_.WordRight(o);
      REQUIRE(wordLeft <= o && o <= wordRight && wordRight <= n, "word steps go the wrong way" + at);
      REQUIRE(wordLeft == 0 || (!isWordByte(model_[wordLeft - 1]) && isWordByte(model_[wordLeft])),
              "WordLeft stops inside a word or gap" + at);
      REQUIRE(wordRight == n || (isWordByte(model_[wordRight]) && !isWordByte(model_[wordRight - 1])),
              "WordRight stops inside a word or gap" + at);
      const int line = memo_.LineOfOffset(o);
      REQUIRE(memo_.CaretLine(o, false) == line, "CaretLine downstream is not the offset's line" + at);
      const int upstream = memo_.CaretLine(o, true);
      REQUIRE(upstream == line || (upstream == line - 1 && memo_.LineStart(line) == o && memo_.LineEnd(line - 1) == o),
              "CaretLine upstream away from a wrap" + at);
    }
    // Columns cost a walk along the line for each offset: two lines a check.
    checkColumns(memo_.LineOfOffset(n / 3));
    checkColumns(memo_.DisplayLines() - 1);
  }

  // Along a line the offset nearest a column moves forward only, stays on the
  // line, and the column of an offset leads back to it or to the next one.
  void checkColumns(int line) const {
    const size_t start = memo_.LineStart(line), end = memo_.LineEnd(line);
    const std::string at = " on line " + std::to_string(line);
    size_t last = 0;
    for (size_t o = end > 16 ? std::max(start, end - 16) : start; o <= end; ++o) {
      const int x = memo_.XOf(line, o);
      const MemoText::Position p = memo_.PositionAtX(line, x);
      REQUIRE(p.offset >= last && p.offset >= start && p.offset <= end, "PositionAtX leaves the line or goes back" + at);
      REQUIRE(p.offset == o || p.offset == o + 1, "PositionAtX of an offset's column is not that offset" + at);
      last = p.offset;
    }
    const MemoText::Position past = memo_.PositionAtX(line, std::numeric_limits<int>::max() / 2);
    const bool wraps = line + 1 < memo_.DisplayLines() && memo_.LineStart(line + 1) == end;
    REQUIRE(past.offset == end && past.upstream == wraps, "PositionAtX past the end is not the line's end" + at);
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
