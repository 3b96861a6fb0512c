#pragma once
// The command line of datalogger-device.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "bytestream.h"

struct DeviceOptions {
  StreamSettings stream;
  uint32_t baud = static_cast<uint32_t>(kDefaultBaud);
  std::optional<uint64_t> seed;  // none: a fresh one for each run
  std::string devicePath;        // empty: a pseudo-terminal of our own
  std::string outPath;
  uint64_t byteLimit = 0;
  bool burst = false;
  bool waitOpen = false;
  bool dropWhenFull = false;
  bool help = false;
};

class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Throws UsageError for an unknown option or a value out of range.
DeviceOptions ParseOptions(int argc, const char* const* argv);

const char* HelpText();
