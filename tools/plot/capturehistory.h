#pragma once
// The kept captures, newest first, as the plot tool lists them.
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <vector>

struct KeptCapture {
  QString path;
  QDateTime captured;  // from the file's name, else its modification time
  int64_t bytes = 0;
};

// The captures in `folder` (every *.txt file), newest first. A missing folder
// holds none.
std::vector<KeptCapture> ListCaptures(const QString& folder);

// A capture's time from its name, as in 2026-12-24_14-15-09.txt (anything may
// follow the seconds); invalid when the name holds no time.
QDateTime CaptureTimeOfName(const QString& fileName);
