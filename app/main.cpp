#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "application.h"
#include "commandline.h"
#include "firstpaint.h"
#include "guisession.h"
#include "paintingthreads.h"
#include "qtdialogs.h"
#include "terminationsignals.h"
#include "unit1.h"

namespace {

// --help and --version answer on a terminal without a display.
int Answer(int argc, char** argv, CommandLine::Action action) {
  QCoreApplication core(argc, argv);
  std::fputs((action == CommandLine::Action::Help ? HelpText() : VersionText()).c_str(), stdout);
  return 0;
}

// When the display connection breaks, Qt's platform plugin ends the program
// with exit() from inside the event loop; the capture is finished on the way
// out, so that the box's text reaches the log and the log is closed.
void FinishCaptureAtExit() {
  if (Form1) Form1->FinishCaptureForExit();
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine early = ParseCommandLine(argc, argv, true);
  if (early.action == CommandLine::Action::Help || early.action == CommandLine::Action::Version)
    return Answer(argc, argv, early.action);
  if (DisplayMissing(argc, argv)) {
    std::fputs(kNoDisplayMessage, stderr);
    return 1;
  }
  // The application object takes Qt's own options out of argv; what is left is ours.
  std::unique_ptr<QApplication> app = StartGuiApplication(argc, argv);
  const CommandLine commandLine = ParseCommandLine(argc, argv, false);
  if (commandLine.action == CommandLine::Action::Fail) {
    std::fprintf(stderr, "datalogger: %s\nTry 'datalogger --help'.\n", commandLine.error.c_str());
    return 1;
  }

  LimitPaintingThreads();
  const std::string exe = argc > 0 ? argv[0] : "datalogger";
  const std::string module = exe.substr(exe.find_last_of('/') + 1);
  QtDialogs dialogs;
  // A termination request ends any box still open, which would otherwise keep
  // the program waiting for an answer nobody gives (a question counts as No),
  // then closes the main window as its close button does: the capture is
  // finished. The question refuses a plain close, so it is ended first.
  TerminationSignals terminationSignals;
  terminationSignals.OnRequest = [&dialogs](int) {
    dialogs.Dismiss();
    QApplication::closeAllWindows();
  };
  try {
    TForm1 form(dialogs, ApplicationTitle(exe), commandLine.options);
    std::atexit(FinishCaptureAtExit);
    FirstPaintReporter::InstallOn(&form);
    form.show();
    form.activateWindow();
    return app->exec();
  } catch (const std::exception& e) {
    dialogs.ShowError("Application Error", ApplicationErrorText(e, module));
    return 1;
  }
}
