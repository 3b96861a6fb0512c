#pragma once
// The captures the history keeps for the capture log, as the plot tool lists
// them: newest first, numbered from 1, with the time each was started.
#include <QDateTime>
#include <cstdint>
#include <string>
#include <vector>

struct KeptCapture {
  std::string path;
  std::string name;
  QDateTime started;  // from the name; invalid when it says none
  uint64_t bytes = 0;
};

std::vector<KeptCapture> KeptCapturesNewestFirst(const std::string& folder);
