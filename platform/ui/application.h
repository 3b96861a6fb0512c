#pragma once
// The application object: its title, and the one point where the system's
// failures are caught. Every handler runs inside Dispatch, which shows a failure
// in the standard error box and returns.
#include <functional>
#include <string>

class TDialogs;

// The application's title: the executable's file name without its folder, cut
// at its first ".", every character after the first in lower case.
std::string ApplicationTitle(const std::string& exePath);

// The error box's text: the message, with "." appended when it is not empty and
// its last byte sorts after "." as bytes.
std::string ErrorBoxText(const std::string& message);

class TApplication {
public:
  TApplication(TDialogs& dialogs, std::string title) : dialogs_(dialogs), title_(std::move(title)) {}

  // Runs the handler; a failure it raises is shown and swallowed.
  void Dispatch(const std::function<void()>& handler);
  // Shows a failure the caller has already caught (e.g. on the receiving path).
  void ShowException(const std::exception& e);


private:
  TDialogs& dialogs_;
  std::string title_;
};

// The text of the "Application Error" box for a failure outside every dispatch:
// "Exception <class> in module <module> at <address>.", a line break, the message.
std::string ApplicationErrorText(const std::exception& e, const std::string& module);
