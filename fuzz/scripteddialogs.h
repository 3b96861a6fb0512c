#pragma once
// The question between pages answered from the fuzz input: one bit per
// question for the first eight, then No, so every plot ends after a bounded
// number of pages.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dialogs.h"
#include "fuzzcheck.h"
#include "traceevent.h"

inline bool ScriptedAnswer(uint8_t script, int question) {
  return question < 8 && ((script >> question) & 1) != 0;
}

class ScriptedDialogs : public TDialogs {
public:
  ScriptedDialogs(uint8_t script, std::vector<TraceEvent>& log) : script_(script), log_(log) {}

  void ShowError(const std::string& caption, const std::string& text) override {
    FuzzFailure("the plotter showed an error box: " + caption + ": " + text);
  }

  bool AskYesNo(const std::string& caption, const std::string& text) override {
    REQUIRE(caption == "Uyar\xC4\xB1", "question caption '" + Escaped(caption) + "'");
    REQUIRE(text == "Do you want to see rest of the data??", "question text '" + text + "'");
    if (beforeQuestion) beforeQuestion();
    log_.push_back({TraceEvent::Kind::Question});
    return ScriptedAnswer(script_, questions_++);
  }

  // Lets the fuzzer look at the plotter's state while the question is open.
  std::function<void()> beforeQuestion;

private:
  uint8_t script_;
  int questions_ = 0;
  std::vector<TraceEvent>& log_;
};
