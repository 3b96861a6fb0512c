/*
 * Turns failures into text for the user. Dispatch runs a handler and passes what escapes it to
 * ShowException, which gets the wording from FailureMessage, has ErrorBoxText punctuate it and
 * shows it under the title. ApplicationErrorText ends its longer report with the same wording,
 * unpunctuated.
 */
#include "application.h"

#include <cctype>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "dialogs.h"
#include "exceptions.h"

std::string ApplicationTitle(const std::string& exePath) {
  const auto slash = exePath.find_last_of("/\\");
  std::string name = slash == std::string::npos ? exePath : exePath.substr(slash + 1);
  // Without a dot, find gives npos and the whole name stays; "/opt/LOGGER.v2.exe" becomes "LOGGER"
  // here and "Logger" after the loop.
  name = name.substr(0, name.find('.'));
  for (size_t i = 1; i < name.size(); ++i)
    name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  return name;
}

std::string ErrorBoxText(const std::string& message) {
  // Compared unsigned, so a message ending in a multi-byte UTF-8 character gets its full stop,
  // while one ending in "!", which sorts below ".", does not.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

namespace {
constexpr const char* kOutOfMemory = "Out of memory";
constexpr const char* kInternalError = "Internal error";
}  // namespace

std::string FailureMessage(const std::exception& e) {
  if (dynamic_cast<const Exception*>(&e) || dynamic_cast<const std::runtime_error*>(&e)) return e.what();
  // A string or buffer asked to grow past what the library can hold is memory
  // running out as well.
  if (dynamic_cast<const std::bad_alloc*>(&e) || dynamic_cast<const std::length_error*>(&e)) return kOutOfMemory;
  return kInternalError;
}

void TApplication::Dispatch(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    // Nothing may cross the event loop, not even a failure of no known kind.
    ShowException(std::logic_error(kInternalError));
  }
}

void TApplication::ShowException(const std::exception& e) {
  dialogs_.ShowError(title_, ErrorBoxText(FailureMessage(e)));
}

std::string ApplicationErrorText(const std::exception& e, const std::string& module) {
  const auto* ours = dynamic_cast<const Exception*>(&e);
  const char* className = ours ? ours->ClassName() : "Exception";
  const void* address = ours ? ours->Address() : nullptr;
  char head[512];
  // An overlong module name is cut to fit head; the message is appended afterwards and so stays
  // whole.
  std::snprintf(head, sizeof head, "Exception %s in module %s at %p.", className, module.c_str(), address);
  return std::string(head) + "\n" + FailureMessage(e);
}
