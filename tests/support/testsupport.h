#pragma once
// Shared pieces for the tests: a dialogs stand-in that records what was shown.
#include <deque>
#include <string>
#include <vector>

#include "dialogs.h"

class FakeDialogs : public TDialogs {
public:
  struct Shown {
    std::string kind;  // "error" or "question"
    std::string caption;
    std::string text;
  };
  void ShowError(const std::string& caption, const std::string& text) override {
    shown.push_back({"error", caption, text});
  }
  bool AskYesNo(const std::string& caption, const std::string& text) override {
    shown.push_back({"question", caption, text});
    if (answers.empty()) return false;
    bool a = answers.front();
    answers.pop_front();
    return a;
  }
  std::vector<Shown> errors() const {
    std::vector<Shown> r;
    for (auto& s : shown)
      if (s.kind == "error") r.push_back(s);
    return r;
  }
  std::vector<Shown> shown;
  std::deque<bool> answers;  // for AskYesNo; No when empty
};
