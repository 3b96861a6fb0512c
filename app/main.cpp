#include <QApplication>

#include "firstpaint.h"
#include "paintingthreads.h"
#include "qtdialogs.h"
#include "application.h"
#include "unit1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  LimitPaintingThreads();
  const std::string exe = argc > 0 ? argv[0] : "datalogger";
  const std::string module = exe.substr(exe.find_last_of('/') + 1);
  QtDialogs dialogs;
  try {
    TForm1 form(dialogs, ApplicationTitle(exe));
    FirstPaintReporter::InstallOn(&form);
    form.show();
    form.activateWindow();
    return app.exec();
  } catch (const std::exception& e) {
    dialogs.ShowError("Application Error", ApplicationErrorText(e, module));
    return 1;
  }
}
