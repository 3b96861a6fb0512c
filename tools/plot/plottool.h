#pragma once
// What datalogger-plot does for each of its modes, apart from the program's
// start-up, so that tests run it without the binary.
#include <QFont>
#include <QString>
#include <cstdio>

#include "plotoptions.h"

// Writes what the request asks for; the counts, when asked, go to `out`. Errors
// are one line on `err`. Returns the exit status.
int RunExport(const PlotOptions& options, const QFont& font, std::FILE* out, std::FILE* err);

// Lists the captures kept in `folder`, newest first, numbered from 1.
int RunHistory(const std::string& folder, const QFont& font, std::FILE* out, std::FILE* err);

// Opens the viewer and runs the event loop until it is closed.
int RunViewer(const PlotOptions& options, std::FILE* err);

// The whole program: arguments as given to main.
int RunPlotTool(int argc, char** argv);
