#pragma once
// The incoming-data box: an editable multi-line text box with word wrap, a
// vertical scroll bar and a flat border, showing a MemoText. OnChange runs after
// every change of the text, by the program or by the user.
#include <QAbstractScrollArea>
#include <functional>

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
  void changed();

  MemoText model_;
  size_t caret_ = 0;
  size_t anchor_ = 0;
};
