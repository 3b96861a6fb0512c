#pragma once
// The message boxes the system shows, behind one small interface that tests
// replace. Texts are UTF-8.
#include <string>

class TDialogs {
public:
  virtual ~TDialogs() = default;
  // Application-modal, stop icon, one OK button.
  virtual void ShowError(const std::string& caption, const std::string& text) = 0;
  // Yes and No, no icon, Yes the default; Esc and the close button do nothing.
  // Returns true for Yes.
  virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
};
