// A bare Qt window with the main window's widgets and nothing else: the yardstick
// for the program's start-up time and memory. Not a benchmark of its own:
// bench_startup runs it beside the program and gives the verdict.
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "firstpaint.h"
#include "windowfont.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget w;
  w.setFont(WindowFont());
  w.resize(1024, 720);
  new QFrame(&w);
  for (int i = 0; i < 7; ++i) new QLabel("Label", &w);
  new QComboBox(&w);
  (new QComboBox(&w))->setEditable(true);
  for (int i = 0; i < 6; ++i) new QPushButton("Button", &w);
  new QPlainTextEdit(&w);
  FirstPaintReporter::InstallOn(&w);
  w.show();
  return app.exec();
}
