#pragma once
#include <QPointer>

#include "dialogs.h"

class QMessageBox;
class QWidget;
class QuestionBox;

// The boxes as Qt message boxes, owned by the main window. The question comes
// once a page while a log is plotted, so its box is built at the first question
// and shown again for each further one; the error box is built each time.
class QtDialogs : public TDialogs {
public:
  explicit QtDialogs(QWidget* parent = nullptr);
  ~QtDialogs() override;
  void ShowError(const std::string& caption, const std::string& text) override;
  bool AskYesNo(const std::string& caption, const std::string& text) override;

  // Ends the box that is open, the question as No: for a request to stop the
  // program, which no box may keep waiting for an answer nobody gives.
  void Dismiss();

private:
  QWidget* parent_;
  QPointer<QuestionBox> question_;  // a parent that goes first takes it along
  QPointer<QMessageBox> error_;     // while an error box is open
};
