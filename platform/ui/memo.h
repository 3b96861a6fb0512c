#pragma once
// The incoming-data box: an editable multi-line text box with word wrap, a
// vertical scroll bar and a flat border, showing a MemoText. OnChange runs after
// every change of the text, by the program or by the user. Text(), LineCount()
// and the caret are current at once; the view follows the program's changes once
// a frame, the user's edits at once.
// Not a QPlainTextEdit: the text is a byte string without zero bytes, and its line
// count after the classic wrap rule decides the flush and is kept up per chunk.
#include <QAbstractScrollArea>
#include <QTimer>
#include <functional>

#include "memoglyphs.h"
#include "memotext.h"

class TMemo : public QAbstractScrollArea {
  Q_OBJECT
public:
  explicit TMemo(QWidget* parent = nullptr);

  const std::string& Text() const { return model_.Text(); }
  void SetText(std::string_view bytes);   // replaces the whole text; OnChange
  void AppendText(std::string_view bytes);  // same as SetText(Text() + bytes), cheaper
  void Clear();                            // empties; OnChange
  int LineCount() const { return model_.LineCount(); }
  const MemoText& model() const { return model_; }

  std::function<void()> OnChange;

  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void inputMethodEvent(QInputMethodEvent*) override;
  void focusInEvent(QFocusEvent*) override;
  void focusOutEvent(QFocusEvent*) override;
  void changeEvent(QEvent*) override;

private:
  // What a change does to the view: keep the top line, follow the end of the text
  // when the end was in view, or bring the caret into view (the user's edits).
  enum class View { Keep, FollowEnd, ShowCaret };
  using Position = MemoText::Position;

  void changed(View view);
  void refreshView();
  void replaceSelection(std::string_view bytes);
  void removeRange(size_t from, size_t to);
  bool viewAtEnd() const;

  void syncLayout();
  int wrapWidth() const;
  int lineHeight() const { return glyphs_.LineHeight(); }
  int visibleLines() const;
  void updateScrollRange();
  void ensureCaretVisible();

  bool hasSelection() const { return caret_ != anchor_; }
  size_t selectionStart() const { return std::min(caret_, anchor_); }
  size_t selectionEnd() const { return std::max(caret_, anchor_); }
  int caretLine() const;
  int xOf(int line, size_t offset) const;
  Position positionAtX(int line, int x) const;
  Position positionAt(QPoint viewportPoint) const;
  void moveCaret(Position to, bool extendSelection);

  bool handleClipboardKey(QKeyEvent* e);
  bool handleMovementKey(QKeyEvent* e);
  bool handleEditingKey(QKeyEvent* e);
  void copy() const;
  void cut();
  void paste();

  void paintLine(QPainter& p, int line, int y, int baseline) const;
  void restartBlink();

  MemoText model_;
  size_t caret_ = 0;
  size_t anchor_ = 0;
  bool upstream_ = false;
  int goalX_ = -1;  // pixel column kept across Up/Down/PgUp/PgDn; -1: none

  MemoGlyphs glyphs_;
  bool glyphsStale_ = true;
  mutable int barWidth_ = -1;  // the scroll bar's width; -1 until asked

  QTimer blink_;
  bool caretShown_ = true;
  QTimer refresh_;             // one view refresh per frame for the program's changes
  bool followPending_ = false;  // that refresh scrolls to the end
};
