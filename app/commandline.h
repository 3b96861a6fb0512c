#pragma once
// The program's command line: --port, --baud, --log, --help, --version. Paths
// stay the bytes they were given as, so that a name that is not valid in the
// user's encoding still opens the file it names.
#include <optional>
#include <string>

// What the window starts with beyond its defaults; nothing set: the start as
// the window is laid out.
struct StartOptions {
  std::optional<std::string> port;  // a device path, bytes as given
  std::optional<std::string> baud;  // the text for "Baud Rate", bytes as given
  std::optional<std::string> log;   // the capture log, made absolute, bytes
};

struct CommandLine {
  enum class Action { Run, Help, Version, Fail };
  Action action = Action::Run;
  StartOptions options;
  std::string error;  // for Fail: what is wrong, one line
};

// Reads argv[1..]. Before the application object exists, Qt's own options
// (-platform, -style, ...) are still in argv: `early` passes over whatever is
// unknown, so that only --help and --version are answered then.
CommandLine ParseCommandLine(int argc, const char* const* argv, bool early);

// For --help and --version, which answer without a display; they need a
// QCoreApplication for the program's name.
std::string HelpText();
std::string VersionText();
