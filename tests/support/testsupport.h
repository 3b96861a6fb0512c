#pragma once
// Shared pieces for the tests, benchmarks and fuzzers: a dialogs stand-in that
// records what was shown and answers the questions as told, and one that says
// Yes to every question and keeps nothing, for plots of thousands of pages.
// Free of Qt.
#include <deque>
#include <functional>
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
    if (onQuestion) onQuestion();
    const int question = questions_++;
    if (answer) return answer(question);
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
  // When set, answers the n-th question (from 0) in place of `answers`.
  std::function<bool(int question)> answer;
  // Runs while a question is open, before it is answered; it is already in `shown`.
  std::function<void()> onQuestion;

private:
  int questions_ = 0;
};

class AlwaysYes : public TDialogs {
public:
  void ShowError(const std::string&, const std::string&) override {}
  bool AskYesNo(const std::string&, const std::string&) override { return true; }
};
