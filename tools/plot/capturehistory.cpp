/*
 * Lists a folder's text files as captures, dating each by the start of its name, or failing that
 * by its modification time, and puts the newest first.
 */
#include "capturehistory.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

QDateTime CaptureTimeOfName(const QString& fileName) {
  // The pattern fills exactly 19 characters, so a shorter name cannot hold a time; the invalid
  // result makes ListCaptures fall back on the modification time.
  if (fileName.size() < 19) return {};
  return QDateTime::fromString(fileName.left(19), "yyyy-MM-dd_HH-mm-ss");
}

std::vector<KeptCapture> ListCaptures(const QString& folder) {
  std::vector<KeptCapture> captures;
  const QFileInfoList files = QDir(folder).entryInfoList({"*.txt"}, QDir::Files | QDir::Readable);
  for (const QFileInfo& f : files) {
    QDateTime when = CaptureTimeOfName(f.fileName());
    if (!when.isValid()) when = f.lastModified();
    captures.push_back({f.filePath(), when, f.size()});
  }
  // Names break ties, so two captures of the same second keep one order.
  std::sort(captures.begin(), captures.end(), [](const KeptCapture& a, const KeptCapture& b) {
    if (a.captured != b.captured) return a.captured > b.captured;
    return a.path > b.path;
  });
  return captures;
}
