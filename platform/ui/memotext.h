#pragma once
// The incoming-data box's text as a model of its own: a byte string, one
// character per byte, never a zero byte. CR LF is its line break; a lone CR or LF
// is an ordinary character. It counts its displayed lines after word wrap at a
// given width, incrementally: appending a chunk costs in proportion to the chunk.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class MemoText {
public:
  // Pixel advance of one byte in the box's font.
  using WidthFn = std::function<int(unsigned char)>;

  MemoText();

  // The wrap width in pixels and the font's advances; the lines are laid out again.
  // A width of 0 or less wraps nowhere: only CR LF ends a line. Advances below one
  // pixel count as one, so that every byte takes room and a line always advances.
  void SetLayout(int wrapWidth, WidthFn advance);
  int WrapWidth() const { return wrapWidth_; }
  int Advance(unsigned char byte) const { return widths_[byte]; }

  const std::string& Text() const { return text_; }
  size_t size() const { return text_.size(); }

  // Replace the whole text / add to its end / replace a range (a user's edit).
  // Zero bytes in what is given are dropped.
  void Assign(std::string_view bytes);
  void Append(std::string_view bytes);
  void Replace(size_t pos, size_t len, std::string_view bytes);
  void Clear() { Assign({}); }

  // Displayed lines after word wrap, an empty last line not counted.
  int LineCount() const;

  // Layout for the widget: displayed line i runs from LineStart(i) to LineEnd(i)
  // (the line break, if any, not included). DisplayLines() counts an empty last line.
  int DisplayLines() const { return static_cast<int>(starts_.size()); }
  size_t LineStart(int line) const { return starts_[line]; }
  size_t LineEnd(int line) const;
  int LineOfOffset(size_t offset) const;

  // Caret positions are byte offsets; a caret never sits between the CR and the
  // LF of a line break. Pure functions of the text and its layout.
  struct Position {
    size_t offset;
    bool upstream;  // shown at the end of the wrapped line above, not at a line start
  };
  // The offset, within the text, moved past a line break it would split.
  size_t OutsideLineBreak(size_t offset) const;
  // One character back or on; CR LF counts as one.
  size_t CharLeft(size_t offset) const;
  size_t CharRight(size_t offset) const;
  // Back to the start of the word before; on past the word and what follows it.
  // A word is a run of bytes above the blank.
  size_t WordLeft(size_t offset) const;
  size_t WordRight(size_t offset) const;
  // The displayed line a caret shows on.
  int CaretLine(size_t offset, bool upstream) const;
  // Pixels from the start of `line` to `offset` on it (or to the line's end).
  int XOf(int line, size_t offset) const;
  // The caret nearest `x` pixels from the start of `line`; past its end, the
  // line's end, shown upstream when the line wraps there.
  Position PositionAtX(int line, int x) const;

  // Text the user gives (typed, pasted, composed; UTF-16) as the box's bytes:
  // Latin-1, '?' for any other character, each line break of any convention as
  // CR LF, no zero bytes.
  static std::string BytesFromUser(std::u16string_view text);
  // The box's bytes as clipboard text (UTF-16): Latin-1, CR LF as a newline.
  static std::u16string ClipboardText(std::string_view bytes);

private:
  static std::string withoutZeros(std::string_view bytes);
  bool isBreakAt(size_t pos) const;
  size_t nextLineStart(size_t start) const;
  size_t nextBreak(size_t from) const;  // after the first CR LF from `from`
  size_t firstLineTouchedBy(size_t pos) const;
  void relayoutFrom(size_t line);
  void relayoutAfterEdit(size_t firstLine, size_t pos, size_t removed, size_t inserted);

  std::string text_;
  std::vector<size_t> starts_;  // start offset of every displayed line
  int wrapWidth_ = 0;
  WidthFn advance_;
  int widths_[256] = {};
  std::vector<size_t> fresh_;  // relayoutAfterEdit's new line starts
};
