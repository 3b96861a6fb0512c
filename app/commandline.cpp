/*
 * Turns argv into a CommandLine: an action, the start options and, on failure, a one-line error.
 * Each call builds a fresh Parser, feeds it the arguments as QStrings and turns the values back
 * into bytes. Help and version are looked at before the parse result, so they win over a mistake
 * elsewhere on the line. HelpText builds a Parser of its own, so help and parsing share one set of
 * options.
 */
#include "commandline.h"

#include <unistd.h>

#include <QCommandLineParser>
#include <QStringList>
#include <memory>

namespace {

// Latin-1 maps every byte to one character and back, so a value taken from the
// parser turns into exactly the bytes of argv.
QString Lossless(const char* arg) { return QString::fromLatin1(arg); }
std::string Bytes(const QString& value) { return value.toLatin1().toStdString(); }

// Prefixes the working folder without resolving ".." or links: "run.txt" in /tmp gives
// "/tmp/run.txt". An empty path stays empty, and when the folder cannot be read the path stays
// relative.
std::string Absolute(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  // Given a null buffer, getcwd allocates one with malloc, so it must go back through free, not
  // delete.
  std::unique_ptr<char, void (*)(void*)> cwd(::getcwd(nullptr, 0), std::free);
  if (!cwd) return path;
  return std::string(cwd.get()) + "/" + path;
}

struct Parser {
  Parser() {
    parser.setApplicationDescription(
        "Records what a measuring device sends over a serial line and plots it.\n"
        "Without options the program starts with the system's ports in \"Com Port\"\n"
        "(the second one chosen), \"111111\" in \"Baud Rate\" and the capture log\n"
        "psocdata.txt in the home folder.");
    // One dash or two alike, as Qt's own options are written (-platform).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Qt chooses the names of these two options, so the members take over the objects it returns
    // for the later isSet calls.
    help = parser.addHelpOption();
    version = parser.addVersionOption();
    parser.addOption(port);
    parser.addOption(baud);
    parser.addOption(log);
  }
  QCommandLineParser parser;
  QCommandLineOption help{"h"};
  QCommandLineOption version{"v"};
  QCommandLineOption port{"port", "Choose the port PATH in \"Com Port\", adding it to the list when it is not there.",
                          "PATH"};
  QCommandLineOption baud{"baud", "Put TEXT in \"Baud Rate\".", "TEXT"};
  QCommandLineOption log{"log",
                         "Record the capture in PATH instead of ~/psocdata.txt; the note on the window names it and "
                         "\"Draw\" reads it.",
                         "PATH"};
};

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv, bool early) {
  Parser p;
  QStringList args;
  for (int i = 0; i < argc; ++i) args << Lossless(argv[i]);
  if (args.isEmpty()) args << "datalogger";
  CommandLine result;
  // An unknown option makes this false, yet the known ones are still recorded: "-platform
  // offscreen --help" fails to parse and still gets the help.
  const bool parsed = p.parser.parse(args);
  if (p.parser.isSet(p.help) || p.parser.isSet("help-all")) {
    result.action = CommandLine::Action::Help;
    return result;
  }
  if (p.parser.isSet(p.version)) {
    result.action = CommandLine::Action::Version;
    return result;
  }
  if (early) return result;
  if (!parsed) {
    result.action = CommandLine::Action::Fail;
    result.error = Bytes(p.parser.errorText());
    return result;
  }
  if (!p.parser.positionalArguments().isEmpty()) {
    result.action = CommandLine::Action::Fail;
    result.error = "unexpected argument '" + Bytes(p.parser.positionalArguments().constFirst()) + "'";
    return result;
  }
  // Catches "--log=" and "--port ''"; an empty --baud is let through as an empty text.
  for (const QCommandLineOption* path : {&p.port, &p.log}) {
    if (p.parser.isSet(*path) && p.parser.value(*path).isEmpty()) {
      result.action = CommandLine::Action::Fail;
      result.error = "--" + path->names().constFirst().toStdString() + " needs a path";
      return result;
    }
  }
  if (p.parser.isSet(p.port)) result.options.port = Bytes(p.parser.value(p.port));
  if (p.parser.isSet(p.baud)) result.options.baud = Bytes(p.parser.value(p.baud));
  if (p.parser.isSet(p.log)) result.options.log = Absolute(Bytes(p.parser.value(p.log)));
  return result;
}

std::string HelpText() { return Parser().parser.helpText().toLocal8Bit().toStdString(); }

std::string VersionText() { return "datalogger " DATALOGGER_VERSION "\n"; }
