#include "memo.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QGlyphRun>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "bandedstyle.h"

namespace {

// Room between the border (or the scroll bar) and the text on either side, as a
// classic edit control keeps it for a small proportional font.
constexpr int kInnerMargin = 2;

// Received chunks can come a thousand times a second, and Qt paints once for every
// update() it is given between them; the view follows the program's changes ten
// times a second instead, faster than anyone reads a stream of samples and at a
// fraction of the cost. The user's edits are shown at once.
constexpr int kRefreshIntervalMs = 100;

QString FromUtf16(const std::u16string& text) { return QString::fromStdU16String(text); }

std::u16string_view Utf16(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())};
}

std::string BytesFromUser(const QString& text) { return MemoText::BytesFromUser(Utf16(text)); }

}  // namespace

TMemo::TMemo(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  verticalScrollBar()->setStyle(BandedScrollBarStyle::Instance());
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);

  connect(&blink_, &QTimer::timeout, this, [this] {
    caretShown_ = !caretShown_;
    viewport()->update();
  });
  refresh_.setSingleShot(true);
  refresh_.setInterval(kRefreshIntervalMs);
  connect(&refresh_, &QTimer::timeout, this, &TMemo::refreshView);
  // A user who scrolls away from the end is not pulled back by the refresh.
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
          [this] { followPending_ = false; });
  syncLayout();
  updateScrollRange();
}

// ---- the program's operations ----

void TMemo::SetText(std::string_view bytes) {
  const bool atEnd = followPending_ || viewAtEnd();
  model_.Assign(bytes);
  changed(atEnd ? View::FollowEnd : View::Keep);
}

// The caret and the selection stay on the bytes they were on. The view follows
// the new data only while it shows the end of the text, as a terminal does; a user
// who scrolled back to read is not pulled away by every chunk.
void TMemo::AppendText(std::string_view bytes) {
  const bool atEnd = followPending_ || viewAtEnd();
  model_.Append(bytes);
  changed(atEnd ? View::FollowEnd : View::Keep);
}

void TMemo::Clear() {
  model_.Clear();
  caret_ = anchor_ = 0;
  upstream_ = false;
  goalX_ = -1;
  changed(View::Keep);
}

// Every change ends here. The widget is consistent before OnChange runs, and
// nothing touches it afterwards: OnChange may empty the box (which runs OnChange
// once more, nested) or raise a failure that leaves through the caller.
void TMemo::changed(View view) {
  caret_ = model_.OutsideLineBreak(caret_);
  anchor_ = model_.OutsideLineBreak(anchor_);
  syncLayout();
  if (view == View::ShowCaret) {
    followPending_ = false;
    ensureCaretVisible();
    restartBlink();
    viewport()->update();
  } else {
    followPending_ = followPending_ || view == View::FollowEnd;
    if (!refresh_.isActive()) refresh_.start();
  }
  if (OnChange) OnChange();
}

void TMemo::refreshView() {
  updateScrollRange();
  if (followPending_) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  followPending_ = false;
  viewport()->update();
}

bool TMemo::viewAtEnd() const {
  return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

// ---- the user's edits ----

void TMemo::replaceSelection(std::string_view bytes) {
  const size_t from = selectionStart();
  const size_t removed = selectionEnd() - from;
  if (removed == 0 && bytes.empty()) return;
  const size_t sizeBefore = model_.size();
  model_.Replace(from, removed, bytes);
  caret_ = anchor_ = from + (model_.size() + removed - sizeBefore);
  upstream_ = false;
  goalX_ = -1;
  changed(View::ShowCaret);
}

void TMemo::removeRange(size_t from, size_t to) {
  if (from >= to) return;
  model_.Replace(from, to - from, {});
  caret_ = anchor_ = from;
  upstream_ = false;
  goalX_ = -1;
  changed(View::ShowCaret);
}

void TMemo::copy() const {
  if (!hasSelection()) return;
  const std::string_view text = model_.Text();
  QGuiApplication::clipboard()->setText(
      FromUtf16(MemoText::ClipboardText(text.substr(selectionStart(), selectionEnd() - selectionStart()))));
}

void TMemo::cut() {
  if (!hasSelection()) return;
  copy();
  replaceSelection({});
}

void TMemo::paste() {
  const std::string bytes = BytesFromUser(QGuiApplication::clipboard()->text());
  if (!bytes.empty()) replaceSelection(bytes);
}

// ---- layout ----

// Computed from the widget's own geometry rather than the viewport's, so that the
// line count is right even before the box is first shown (a hidden widget is not
// laid out). With the scroll bar always on, the two agree.
int TMemo::wrapWidth() const {
  // The bar's width asks the style; that is kept until the style or font
  // changes, as every received chunk passes through here.
  if (barWidth_ < 0) barWidth_ = verticalScrollBar()->sizeHint().width();
  const int inner = contentsRect().width() - barWidth_;
  return std::max(1, inner - 2 * kInnerMargin);
}

void TMemo::syncLayout() {
  // Loading 256 glyphs is a good part of the program's start-up; an empty box
  // lays out the same at any advances, so that waits for the first text.
  if (glyphsStale_ && model_.size() == 0) {
    glyphs_.LoadMetrics(font());
    if (const int width = wrapWidth(); model_.WrapWidth() != width) model_.SetLayout(width, {});
    return;
  }
  const bool fontChanged = glyphsStale_;
  if (fontChanged) {
    glyphs_.Load(font());
    glyphsStale_ = false;
  }
  const int width = wrapWidth();
  if (!fontChanged && width == model_.WrapWidth()) return;
  model_.SetLayout(width, [advances = glyphs_.Advances()](unsigned char b) { return advances[b]; });
}

int TMemo::visibleLines() const { return std::max(1, viewport()->height() / lineHeight()); }

void TMemo::updateScrollRange() {
  QScrollBar* bar = verticalScrollBar();
  const int pageLines = visibleLines();
  bar->setRange(0, std::max(0, model_.DisplayLines() - pageLines));
  bar->setPageStep(pageLines);
  bar->setSingleStep(1);
}

void TMemo::ensureCaretVisible() {
  updateScrollRange();
  QScrollBar* bar = verticalScrollBar();
  const int line = caretLine();
  if (line < bar->value())
    bar->setValue(line);
  else if (line >= bar->value() + visibleLines())
    bar->setValue(line - visibleLines() + 1);
}

// ---- caret positions ----

int TMemo::caretLine() const { return model_.CaretLine(caret_, upstream_); }

int TMemo::xOf(int line, size_t offset) const { return kInnerMargin + model_.XOf(line, offset); }

TMemo::Position TMemo::positionAtX(int line, int x) const { return model_.PositionAtX(line, x - kInnerMargin); }

TMemo::Position TMemo::positionAt(QPoint viewportPoint) const {
  const int lh = lineHeight();
  const int y = viewportPoint.y();
  const int row = y >= 0 ? y / lh : (y - lh + 1) / lh;
  const int line = std::clamp(verticalScrollBar()->value() + row, 0, model_.DisplayLines() - 1);
  return positionAtX(line, viewportPoint.x());
}

void TMemo::moveCaret(Position to, bool extendSelection) {
  caret_ = to.offset;
  upstream_ = to.upstream;
  if (!extendSelection) anchor_ = caret_;
  restartBlink();
  ensureCaretVisible();
  viewport()->update();
}

// ---- keys ----

void TMemo::keyPressEvent(QKeyEvent* e) {
  if (handleClipboardKey(e) || handleMovementKey(e) || handleEditingKey(e)) {
    e->accept();
    return;
  }
  e->ignore();
}

bool TMemo::handleClipboardKey(QKeyEvent* e) {
  const auto mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                      Qt::AltModifier | Qt::MetaModifier);
  const int key = e->key();
  if (e->matches(QKeySequence::SelectAll)) {
    anchor_ = 0;
    moveCaret({model_.size(), false}, true);
  } else if (e->matches(QKeySequence::Copy) ||
             (key == Qt::Key_Insert && mods == Qt::ControlModifier)) {
    copy();
  } else if (e->matches(QKeySequence::Cut) ||
             (key == Qt::Key_Delete && mods == Qt::ShiftModifier)) {
    cut();
  } else if (e->matches(QKeySequence::Paste) ||
             (key == Qt::Key_Insert && mods == Qt::ShiftModifier)) {
    paste();
  } else {
    return false;
  }
  return true;
}

bool TMemo::handleMovementKey(QKeyEvent* e) {
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  const bool collapse = hasSelection() && !shift;
  Position to{caret_, false};
  int lineStep = 0;
  switch (e->key()) {
    case Qt::Key_Left:
      to.offset = collapse ? selectionStart() : ctrl ? model_.WordLeft(caret_) : model_.CharLeft(caret_);
      break;
    case Qt::Key_Right:
      to.offset = collapse ? selectionEnd() : ctrl ? model_.WordRight(caret_) : model_.CharRight(caret_);
      break;
    case Qt::Key_Home:
      to.offset = ctrl ? 0 : model_.LineStart(caretLine());
      break;
    case Qt::Key_End:
      to = ctrl ? Position{model_.size(), false} : positionAtX(caretLine(), INT_MAX);
      break;
    case Qt::Key_Up: lineStep = -1; break;
    case Qt::Key_Down: lineStep = 1; break;
    case Qt::Key_PageUp: lineStep = -visibleLines(); break;
    case Qt::Key_PageDown: lineStep = visibleLines(); break;
    default: return false;
  }
  if (lineStep == 0) {
    goalX_ = -1;
    moveCaret(to, shift);
    return true;
  }
  const int line = caretLine();
  const int goal = goalX_ >= 0 ? goalX_ : xOf(line, caret_);
  const int target = std::clamp(line + lineStep, 0, model_.DisplayLines() - 1);
  if (std::abs(lineStep) > 1)
    verticalScrollBar()->setValue(verticalScrollBar()->value() + lineStep);
  moveCaret(positionAtX(target, goal), shift);
  goalX_ = goal;
  return true;
}

bool TMemo::handleEditingKey(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      replaceSelection("\r\n");
      return true;
    case Qt::Key_Backspace:
      if (hasSelection())
        replaceSelection({});
      else
        removeRange(model_.CharLeft(caret_), caret_);
      return true;
    case Qt::Key_Delete:
      if (hasSelection())
        replaceSelection({});
      else
        removeRange(caret_, model_.CharRight(caret_));
      return true;
    default: break;
  }
  const auto mods = e->modifiers();
  const bool commandChord = (mods & Qt::ControlModifier) && !(mods & Qt::AltModifier);
  const QString typed = e->text();
  if (typed.isEmpty() || commandChord) return false;
  for (QChar c : typed)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
  replaceSelection(BytesFromUser(typed));
  return true;
}

void TMemo::inputMethodEvent(QInputMethodEvent* e) {
  const QString committed = e->commitString();
  if (!committed.isEmpty()) replaceSelection(BytesFromUser(committed));
  e->accept();
}

QVariant TMemo::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImFont: return font();
    case Qt::ImCursorRectangle: {
      const int line = caretLine();
      const int y = (line - verticalScrollBar()->value()) * lineHeight();
      return QRect(viewport()->mapTo(this, QPoint(xOf(line, caret_), y)), QSize(1, lineHeight()));
    }
    default: return QAbstractScrollArea::inputMethodQuery(query);
  }
}

// ---- mouse ----

void TMemo::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(e);
  goalX_ = -1;
  moveCaret(positionAt(e->position().toPoint()), e->modifiers() & Qt::ShiftModifier);
}

void TMemo::mouseMoveEvent(QMouseEvent* e) {
  if (!(e->buttons() & Qt::LeftButton)) return QAbstractScrollArea::mouseMoveEvent(e);
  moveCaret(positionAt(e->position().toPoint()), true);
}

// ---- focus, font, size ----

void TMemo::restartBlink() {
  caretShown_ = true;
  const int period = QApplication::cursorFlashTime() / 2;
  if (hasFocus() && period > 0)
    blink_.start(period);
  else
    blink_.stop();
}

void TMemo::focusInEvent(QFocusEvent* e) {
  restartBlink();
  viewport()->update();
  QAbstractScrollArea::focusInEvent(e);
}

void TMemo::focusOutEvent(QFocusEvent* e) {
  blink_.stop();
  viewport()->update();
  QAbstractScrollArea::focusOutEvent(e);
}

void TMemo::changeEvent(QEvent* e) {
  QAbstractScrollArea::changeEvent(e);
  if (e->type() == QEvent::FontChange) glyphsStale_ = true;
  if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
    barWidth_ = -1;
    syncLayout();
    updateScrollRange();
  }
  viewport()->update();
}

void TMemo::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  syncLayout();
  updateScrollRange();
}

// ---- painting ----

// Only the lines in view are drawn, glyph by glyph at the advances the layout
// used, so what is shown wraps exactly where the line count says. Selected text is
// shown only while the box has the focus, as a classic edit control does.
void TMemo::paintEvent(QPaintEvent* e) {
  QPainter p(viewport());
  const int lh = lineHeight();
  const int top = verticalScrollBar()->value();
  const int first = top + std::max(0, e->rect().top() / lh);
  const int last = std::min(model_.DisplayLines() - 1, top + e->rect().bottom() / lh);
  for (int line = first; line <= last; ++line) {
    const int y = (line - top) * lh;
    paintLine(p, line, y, y + glyphs_.Ascent());
  }
  if (hasFocus() && caretShown_) {
    const int line = caretLine();
    const int x = std::min(xOf(line, caret_), viewport()->width() - 1);
    p.fillRect(x, (line - top) * lh, 1, lh, palette().color(QPalette::Text));
  }
}

void TMemo::paintLine(QPainter& p, int line, int y, int baseline) const {
  const std::string& text = model_.Text();
  const QPalette pal = palette();
  const bool showSelection = hasFocus() && hasSelection();
  const size_t selFrom = selectionStart(), selTo = selectionEnd();
  const int right = viewport()->width();
  const int lh = lineHeight();

  QList<quint32> indexes;
  QList<QPointF> positions;
  int runFont = -1;
  bool runSelected = false;
  const auto drawRun = [&] {
    if (!indexes.isEmpty()) {
      QGlyphRun run;
      run.setRawFont(glyphs_.RawFont(runFont));
      run.setGlyphIndexes(indexes);
      run.setPositions(positions);
      p.setPen(pal.color(runSelected ? QPalette::HighlightedText : QPalette::Text));
      p.drawGlyphRun(QPointF(0, 0), run);
    }
    indexes.clear();
    positions.clear();
  };

  int x = kInnerMargin;
  const size_t end = model_.LineEnd(line);
  for (size_t i = model_.LineStart(line); i < end && x < right; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const MemoGlyphs::Glyph glyph = glyphs_.GlyphOf(byte);
    const int w = model_.Advance(byte);
    const bool selected = showSelection && i >= selFrom && i < selTo;
    if (glyph.font != runFont || selected != runSelected) {
      drawRun();
      runFont = glyph.font;
      runSelected = selected;
    }
    if (selected) p.fillRect(x, y, w, lh, pal.color(QPalette::Highlight));
    if (glyph.font >= 0) {
      indexes.push_back(glyph.index);
      positions.push_back(QPointF(x, baseline));
    }
    x += w;
  }
  drawRun();
}
