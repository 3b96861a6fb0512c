#pragma once
// The application object: its title, and the one point where the system's
// failures are caught. Every handler runs inside Dispatch, which shows a failure
// in the standard error box and returns.
#include <exception>
#include <functional>
#include <string>

class TDialogs;

// The application's title: the executable's file name without its folder, cut
// at its first ".", every character after the first in lower case.
std::string ApplicationTitle(const std::string& exePath);

// The error box's text: the message, with "." appended when it is not empty and
// its last byte sorts after "." as bytes.
std::string ErrorBoxText(const std::string& message);

// What the user is told of a failure. The system's own failures and the
// library's runtime failures carry a message written for people; the others
// (memory exhausted, a fault of the program) would show the language's names
// for them, so they get a plain message instead.
std::string FailureMessage(const std::exception& e);

class TApplication {
public:
  TApplication(TDialogs& dialogs, std::string title) : dialogs_(dialogs), title_(std::move(title)) {}

  // Runs the handler; a failure it raises, of whatever kind, is shown and swallowed.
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
