/*
 * Walks the history's list from back to front and reads each capture's start time from its name.
 */
#include "keptcaptures.h"

#include <QString>

#include "capturehistory.h"

std::vector<KeptCapture> KeptCapturesNewestFirst(const std::string& folder) {
  const std::vector<CaptureHistory::Entry> oldestFirst = CaptureHistory::List(folder);
  std::vector<KeptCapture> kept;
  for (auto it = oldestFirst.rbegin(); it != oldestFirst.rend(); ++it) {
    // "2026-12-24_14-15-09.txt", or "...-09-2.txt" for a second of the same second.
    const QString stem = QString::fromStdString(it->name).left(19);
    // A name that does not fit the pattern stays listed, with an invalid time.
    kept.push_back({it->path, it->name, QDateTime::fromString(stem, "yyyy-MM-dd_HH-mm-ss"), it->size});
  }
  return kept;
}
