#pragma once
#include "dialogs.h"

class QWidget;

// The boxes as Qt message boxes, owned by the main window.
class QtDialogs : public TDialogs {
public:
  explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  void ShowError(const std::string& caption, const std::string& text) override;
  bool AskYesNo(const std::string& caption, const std::string& text) override;

private:
  QWidget* parent_;
};
