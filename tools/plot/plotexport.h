#pragma once
// The tool's one pass over a capture log: pages written as pictures (PNG files,
// a PDF), the plotted points as CSV rows, and the counts, all from one reading
// of the file, holding one data line and one page at a time.
#include <QFont>
#include <cstdint>
#include <functional>
#include <string>

#include "pageselection.h"

struct PlotCounts {
  int64_t pages = 0;
  int64_t sweeps = 0;
  int64_t samples = 0;     // plotted points
  int64_t passedOver = 0;  // bytes outside the scale that the scale passed over
  bool operator==(const PlotCounts&) const = default;
};

struct ExportRequest {
  std::string log;
  std::string pngDir;   // page-0001.png ...; empty: none
  std::string pdfFile;  // empty: none
  std::string csvFile;  // empty: none
  bool counts = false;  // the whole log is read for them
  PageSelection pages;
};

class PlotExport {
public:
  PlotExport(ExportRequest request, const QFont& font);

  // Called now and then with the share of the file read (0 to 1) and the page.
  std::function<void(double, int64_t)> onProgress;

  // Raises std::runtime_error with a message for the user. The counts cover
  // the pages read: the whole log when counts or CSV rows were asked for.
  PlotCounts Run();
  // The chosen pages the log did not have, as in PageSelection::Beyond.
  const std::string& missingPages() const { return missing_; }

private:
  ExportRequest request_;
  QFont font_;
  std::string missing_;
};

// The CSV header and the voltage of a row of the upper panel, as the grid's
// scale reads it: 0 V at the scale's lowest row, 5 V at its highest.
extern const char* const kCsvHeader;
double VoltageOfRow(int32_t upperPanelRow);
