// datalogger-plot: a capture log plotted as the window's "Draw" plots it, into
// pictures, CSV rows or a viewer.
#include "plottool.h"

int main(int argc, char** argv) { return RunPlotTool(argc, argv); }
