/*
 * Checks whether a display is named at all, then starts the QApplication with Qt's messages held
 * back. DisplayMissing reads only arguments and environment, so it can run before an application
 * object exists. StartGuiApplication swaps in a message handler around the constructor: a fatal
 * message ends the process there, the others are replayed afterwards in order. The handler gets no
 * pointer to its caller's data, so the held messages are reached through a global.
 */
#include "guisession.h"

#include <QByteArray>
#include <QList>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

const char kNoDisplayMessage[] =
    "datalogger needs a graphical session (no display found); to run it headless, as the tests do, "
    "set QT_QPA_PLATFORM=offscreen\n";

namespace {

// The value of a Qt option (-name VALUE or --name VALUE), when given.
QByteArray QtOption(int argc, const char* const* argv, const char* name) {
  // Stops one short of the end, as a name in last place has no value.
  for (int i = 1; i + 1 < argc; ++i) {
    QByteArray arg = argv[i];
    if (arg.startsWith("--")) arg.remove(0, 1);
    if (arg == QByteArray("-") + name) return argv[i + 1];
  }
  return {};
}

bool NeedsDisplay(const QByteArray& platformName) {
  return platformName == "xcb" || platformName.startsWith("wayland");
}

// The context's strings outlive the start: they are places in Qt's code and
// category names.
struct HeldMessage {
  QtMsgType type;
  const char* file;
  int line;
  const char* function;
  const char* category;
  QString text;
};

QtMessageHandler g_previous = nullptr;
// Points at a vector on StartGuiApplication's stack; it must be set while HoldWhileStarting is
// installed, which uses it unchecked.
std::vector<HeldMessage>* g_held = nullptr;

void HoldWhileStarting(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::fputs(kNoDisplayMessage, stderr);
    std::fflush(stderr);
    // Runs no exit handlers or destructors, as the application object is still being built here;
    // messages held so far are dropped.
    std::_Exit(1);
  }
  g_held->push_back({type, context.file, context.line, context.function, context.category, text});
}

}  // namespace

bool DisplayMissing(int argc, const char* const* argv) {
  QByteArray platform = QtOption(argc, argv, "platform");
  if (platform.isEmpty()) platform = qgetenv("QT_QPA_PLATFORM");
  // Unset, Qt starts on Wayland or X11; a list is tried in order.
  const QList<QByteArray> names = platform.isEmpty() ? QList<QByteArray>{"xcb"} : platform.split(';');
  // One platform that needs no display settles it: "xcb;offscreen" gives false.
  for (const QByteArray& name : names) {
    const QByteArray bare = name.split(':').constFirst();  // "xcb:option=value"
    if (!NeedsDisplay(bare)) return false;
  }
  return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
         QtOption(argc, argv, "display").isEmpty();
}

std::unique_ptr<QApplication> StartGuiApplication(int& argc, char** argv) {
  std::vector<HeldMessage> held;
  g_held = &held;
  g_previous = qInstallMessageHandler(HoldWhileStarting);
  // QApplication keeps the reference to argc, so the caller's variable must outlive the returned
  // object.
  auto app = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(g_previous);
  g_held = nullptr;
  for (const HeldMessage& m : held) {
    const QMessageLogContext context(m.file, m.line, m.function, m.category);
    if (g_previous)
      g_previous(m.type, context, m.text);
    else
      std::fprintf(stderr, "%s\n", qPrintable(m.text));
  }
  return app;
}
