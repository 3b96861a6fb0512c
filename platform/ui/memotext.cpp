#include "memotext.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr size_t kRunsToEnd = std::string::npos;
constexpr unsigned char kBlank = ' ';

bool IsWordByte(char byte) { return static_cast<unsigned char>(byte) > kBlank; }
}  // namespace

MemoText::MemoText() {
  std::fill(std::begin(widths_), std::end(widths_), 1);
  starts_.push_back(0);
}

void MemoText::SetLayout(int wrapWidth, WidthFn advance) {
  wrapWidth_ = wrapWidth;
  advance_ = std::move(advance);
  for (int b = 0; b < 256; ++b)
    widths_[b] = advance_ ? std::max(1, advance_(static_cast<unsigned char>(b))) : 1;
  relayoutFrom(0);
}

std::string MemoText::withoutZeros(std::string_view bytes) {
  std::string kept(bytes);
  // Received data rarely holds a zero byte; only then is the copy thinned out.
  if (kept.find('\0') != std::string::npos) kept.erase(std::remove(kept.begin(), kept.end(), '\0'), kept.end());
  return kept;
}

void MemoText::Assign(std::string_view bytes) {
  // Assigned in place: an emptied box keeps its room for the next chunks.
  if (bytes.find('\0') == std::string_view::npos)
    text_.assign(bytes);
  else
    text_ = withoutZeros(bytes);
  relayoutFrom(0);
}

void MemoText::Append(std::string_view bytes) { Replace(text_.size(), 0, bytes); }

void MemoText::Replace(size_t pos, size_t len, std::string_view bytes) {
  pos = std::min(pos, text_.size());
  len = std::min(len, text_.size() - pos);
  // Received chunks go in as they are; only one holding a zero byte is copied.
  std::string thinned;
  if (bytes.find('\0') != std::string_view::npos) bytes = thinned = withoutZeros(bytes);
  if (len == 0 && bytes.empty()) return;
  const size_t firstLine = firstLineTouchedBy(pos);
  text_.replace(pos, len, bytes);
  relayoutAfterEdit(firstLine, pos, len, bytes.size());
}

int MemoText::LineCount() const {
  const bool lastLineEmpty = starts_.back() == text_.size();
  return DisplayLines() - (lastLineEmpty ? 1 : 0);
}

size_t MemoText::LineEnd(int line) const {
  if (line + 1 >= DisplayLines()) return text_.size();
  const size_t next = starts_[line + 1];
  // A line that starts right after CR LF was ended by that break; any other line
  // start is a wrap, and the line runs up to it.
  const bool endsWithBreak = next >= 2 && text_[next - 2] == '\r' && text_[next - 1] == '\n';
  return endsWithBreak ? next - 2 : next;
}

int MemoText::LineOfOffset(size_t offset) const {
  auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
  return static_cast<int>(after - starts_.begin()) - 1;
}

bool MemoText::isBreakAt(size_t pos) const {
  return text_[pos] == '\r' && pos + 1 < text_.size() && text_[pos + 1] == '\n';
}

// Lays out one displayed line from `start` the way a classic edit control wraps:
// a line ends at CR LF; otherwise, at the first byte that does not fit, it breaks
// after the last blank of the line, or before that byte when the line has no blank.
// Blanks that do not fit hang over the margin and the line breaks after them, as
// long as they are no wider than the box; a wider run of blanks wraps like any
// other text, from the first blank that does not fit. (A classic control lets
// any run hang, so that a stream of blanks would stay one line for ever: the
// box would never count past 200 lines and never be flushed.)
// Returns the start of the following line, or kRunsToEnd for the last line.
size_t MemoText::nextLineStart(size_t start) const {
  // Runs once per byte of every chunk: plain pointer and table lookups only.
  const char* text = text_.data();
  const size_t n = text_.size();
  const bool wraps = wrapWidth_ > 0;
  int x = 0;
  size_t afterLastBlank = kRunsToEnd;
  for (size_t p = start; p < n; ++p) {
    const auto byte = static_cast<unsigned char>(text[p]);
    if (byte == '\r' && p + 1 < n && text[p + 1] == '\n') return p + 2;
    const int w = widths_[byte];
    const bool overflows = wraps && x + w > wrapWidth_ && p > start;
    if (overflows && byte == kBlank) {
      // The hanging run is looked at no further than one box width.
      size_t q = p;
      int hanging = 0;
      while (q < n && text[q] == kBlank && hanging <= wrapWidth_) hanging += widths_[kBlank], ++q;
      if (hanging > wrapWidth_) return p;
      if (q == n) return kRunsToEnd;
      return isBreakAt(q) ? q + 2 : q;
    }
    if (overflows) return afterLastBlank != kRunsToEnd ? afterLastBlank : p;
    if (byte == kBlank) afterLastBlank = p + 1;
    x += w;
  }
  return kRunsToEnd;
}

// A line's break depends on the bytes up to its first byte that did not fit, the
// blanks hanging after it or, when they wrap, those up to a box width on, and the
// byte after a CR (which may pair it with an LF). Those never reach past the first
// byte of the line after next, plus one; so a change at `pos` can alter at most the
// two lines before the one holding pos - 1. Without wrapping only a CR at pos - 1
// can change its line's end.
size_t MemoText::firstLineTouchedBy(size_t pos) const {
  if (pos == 0) return 0;
  const int line = LineOfOffset(pos - 1);
  return static_cast<size_t>(wrapWidth_ > 0 ? std::max(0, line - 2) : line);
}

size_t MemoText::nextBreak(size_t from) const {
  const char* text = text_.data();
  const size_t n = text_.size();
  for (size_t p = from; p + 1 < n; ++p) {
    const void* cr = std::memchr(text + p, '\r', n - 1 - p);
    if (!cr) break;
    p = static_cast<size_t>(static_cast<const char*>(cr) - text);
    if (text[p + 1] == '\n') return p + 2;
  }
  return kRunsToEnd;
}

void MemoText::relayoutFrom(size_t line) {
  starts_.resize(line + 1);
  for (size_t next = nextLineStart(starts_.back()); next != kRunsToEnd;
       next = nextLineStart(next))
    starts_.push_back(next);
}

// The text from `pos` had `removed` bytes replaced by `inserted` bytes. Lines are laid
// out again from `firstLine` until a new line start past the edit meets an old one:
// from there on the layout is the old one, shifted by the change in length.
void MemoText::relayoutAfterEdit(size_t firstLine, size_t pos, size_t removed,
                                 size_t inserted) {
  const size_t newEditEnd = pos + inserted;
  const auto shifted = [&](size_t oldStart) { return oldStart + inserted - removed; };

  auto old = std::lower_bound(starts_.begin() + firstLine + 1, starts_.end(), pos + removed);
  std::vector<size_t>& fresh = fresh_;  // kept between edits: no allocation per chunk
  fresh.clear();
  bool metOldLayout = false;
  // Without wrapping the line holding pos - 1 has no break before pos - 2 (where
  // its own may begin), and the line may be the whole text: its end is looked
  // for from there on.
  const size_t first = wrapWidth_ > 0 ? nextLineStart(starts_[firstLine])
                                      : nextBreak(std::max(starts_[firstLine], pos >= 2 ? pos - 2 : 0));
  for (size_t next = first; next != kRunsToEnd; next = nextLineStart(next)) {
    while (old != starts_.end() && shifted(*old) < next) ++old;
    metOldLayout = next >= newEditEnd && old != starts_.end() && shifted(*old) == next;
    if (metOldLayout) break;
    fresh.push_back(next);
  }
  if (!metOldLayout) old = starts_.end();
  auto kept = starts_.erase(starts_.begin() + firstLine + 1, old);
  kept = starts_.insert(kept, fresh.begin(), fresh.end()) + fresh.size();
  for (; kept != starts_.end(); ++kept) *kept = shifted(*kept);
}

// ---- caret positions ----

// An edit or an append that makes a pair around the caret moves it past the break.
size_t MemoText::OutsideLineBreak(size_t offset) const {
  offset = std::min(offset, text_.size());
  if (offset > 0 && offset < text_.size() && text_[offset - 1] == '\r' && text_[offset] == '\n')
    return offset + 1;
  return offset;
}

size_t MemoText::CharLeft(size_t offset) const {
  if (offset >= 2 && text_[offset - 2] == '\r' && text_[offset - 1] == '\n') return offset - 2;
  return offset > 0 ? offset - 1 : 0;
}

size_t MemoText::CharRight(size_t offset) const {
  if (offset + 1 < text_.size() && text_[offset] == '\r' && text_[offset + 1] == '\n') return offset + 2;
  return std::min(text_.size(), offset + 1);
}

size_t MemoText::WordLeft(size_t offset) const {
  while (offset > 0 && !IsWordByte(text_[offset - 1])) --offset;
  while (offset > 0 && IsWordByte(text_[offset - 1])) --offset;
  return offset;
}

size_t MemoText::WordRight(size_t offset) const {
  while (offset < text_.size() && IsWordByte(text_[offset])) ++offset;
  while (offset < text_.size() && !IsWordByte(text_[offset])) ++offset;
  return offset;
}

int MemoText::CaretLine(size_t offset, bool upstream) const {
  const int line = LineOfOffset(offset);
  if (upstream && line > 0 && LineStart(line) == offset && LineEnd(line - 1) == offset) return line - 1;
  return line;
}

int MemoText::XOf(int line, size_t offset) const {
  const size_t end = std::min(offset, LineEnd(line));
  int x = 0;
  for (size_t i = LineStart(line); i < end; ++i) x += Advance(static_cast<unsigned char>(text_[i]));
  return x;
}

MemoText::Position MemoText::PositionAtX(int line, int x) const {
  const size_t end = LineEnd(line);
  int left = 0;
  for (size_t i = LineStart(line); i < end; ++i) {
    const int w = Advance(static_cast<unsigned char>(text_[i]));
    if (x < left + w / 2) return {i, false};
    left += w;
  }
  const bool wrapped = line + 1 < DisplayLines() && LineStart(line + 1) == end;
  return {end, wrapped};
}

// ---- the user's text ----

std::string MemoText::BytesFromUser(std::u16string_view text) {
  constexpr char16_t kLineSeparator = 0x2028, kParagraphSeparator = 0x2029;
  const auto isHighSurrogate = [](char16_t c) { return c >= 0xD800 && c < 0xDC00; };
  const auto isLowSurrogate = [](char16_t c) { return c >= 0xDC00 && c < 0xE000; };
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r') {
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      bytes += "\r\n";
    } else if (c == u'\n' || c == kLineSeparator || c == kParagraphSeparator) {
      bytes += "\r\n";
    } else if (c == 0) {
      continue;
    } else if (c <= 0xFF) {
      bytes += static_cast<char>(c);
    } else {
      if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) ++i;
      bytes += '?';
    }
  }
  return bytes;
}

std::u16string MemoText::ClipboardText(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      text += u'\n';
      ++i;
    } else {
      text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]));
    }
  }
  return text;
}
