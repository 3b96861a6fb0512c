#pragma once
// The command line of datalogger-plot.
#include <QStringList>
#include <optional>
#include <string>

#include "plotexport.h"

struct PlotOptions {
  enum class Mode { Export, Viewer, History };
  Mode mode = Mode::Viewer;
  std::string log;  // the capture, a path
  ExportRequest request;
  bool follow = false;
  std::string screenshot;  // the viewer saves a picture of itself there and quits
  int64_t firstPage = 1;   // where the viewer opens
};

struct ParsedCommandLine {
  std::optional<PlotOptions> options;  // empty: nothing to run
  int exitCode = 0;
  std::string out;    // for standard output (--help)
  std::string error;  // one line for standard error
};

// `arguments` begins with the program's name; each is its bytes as Latin-1. A capture may be named by its
// number in the history list; `historyFolder` is where that list is read. Needs
// no application object, so that the program knows whether it needs a display
// before it makes one.
ParsedCommandLine ParsePlotCommandLine(const QStringList& arguments, const std::string& historyFolder);
